// Message boxes, file dialogs and the beep, behind one narrow interface.
//
// The production form is a modal QMessageBox / QFileDialog (their own event loop lets
// the program's timers run, which the polls are built to expect). Tests install a
// responder that records every box and answers it without showing anything.
#pragma once

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace ui {

enum class Icon { None, Error, Warning, Information };
enum class Buttons {
    Ok,
    YesNo,
    AppendReplaceCancel,  // what to do with a file that exists: add to it, start it afresh, or leave it
};
enum class Answer { Ok, Yes, No, Append, Replace, Cancel };

struct BoxRecord {
    Icon icon;
    QString text;  // line breaks as '\n'
    Buttons buttons;
    Answer defaultAnswer;  // what Enter answers
};

// Shows a modal box and returns the operator's answer. A box closed without a
// button (Escape, window close) answers No for Yes/No boxes, Cancel for
// Append/Replace/Cancel boxes and Ok for OK boxes.
// `defaultAnswer` is the button Enter presses in a Yes/No box: No wherever Yes does
// something that cannot be taken back, such as ending the program.
Answer MessageBox(Icon icon, const QString &text, Buttons buttons, Answer defaultAnswer = Answer::Yes);

using BoxResponder = std::function<Answer(const BoxRecord &)>;
// Installs a responder in place of the real box; an empty function restores the box.
void SetBoxResponder(BoxResponder responder);

enum class FileDialogKind { Open, Save };
struct FileDialogRequest {
    FileDialogKind kind;
    QString title;
    QString filter;
    QString defaultSuffix;
    // Where the dialog opens: a folder, or a file's path (its folder, the file chosen);
    // empty: the current folder.
    QString directory = QString();
    // Save: the dialog asks before a file that exists is chosen. Off where the caller asks
    // itself what to do with that file (append to it or replace it).
    bool askBeforeReplacing = true;
};
// Returns the chosen path, or an empty text when the operator cancelled.
QString FileDialog(QWidget *parent, const FileDialogRequest &request);
using FileResponder = std::function<QString(const FileDialogRequest &)>;
void SetFileResponder(FileResponder responder);

// The system's default beep. BeepCount() tells tests how many have sounded.
void Beep();
int BeepCount();

// Paints the widget now and makes the window system show it, for the moments before
// the program holds the event loop for a while (the menu that started a command has
// just closed over the window). Window-system housekeeping runs; operator input waits.
void PaintNow(QWidget *widget);

}  // namespace ui
