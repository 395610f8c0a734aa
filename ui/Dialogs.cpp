/*
 * Each dialog function first looks for an installed responder and returns its reply without
 * creating a window; otherwise it builds a Qt dialog, runs it modally and translates the outcome.
 * The responders and the beep count are shared by the whole program, so an installed responder
 * answers every later call of its kind until it is replaced.
 */
#include "ui/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

namespace ui {

namespace {
// Room a title bar takes beside its title: the window's icon and its buttons.
constexpr int TitleBarExtra = 160;

BoxResponder g_boxResponder;
FileResponder g_fileResponder;
int g_beeps = 0;

QMessageBox::Icon qtIcon(Icon icon)
{
    switch (icon) {
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}
}  // namespace

Answer MessageBox(Icon icon, const QString &text, Buttons buttons, Answer defaultAnswer)
{
    // The parameter defaults to Yes, which an Ok box doesn't offer. Setting it here gives the
    // responder's record and the button loop below an answer that exists.
    if (buttons == Buttons::Ok)
        defaultAnswer = Answer::Ok;
    if (g_boxResponder)
        return g_boxResponder(BoxRecord{icon, text, buttons, defaultAnswer});

    QMessageBox box(qtIcon(icon), QApplication::applicationName(), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    // Pairs each button with its answer. The order matters: the last entry is what a box closed
    // without a button returns.
    std::vector<std::pair<QAbstractButton *, Answer>> answers;
    switch (buttons) {
    case Buttons::Ok: answers = {{box.addButton(QMessageBox::Ok), Answer::Ok}}; break;
    case Buttons::YesNo:
        answers = {{box.addButton(QMessageBox::Yes), Answer::Yes}, {box.addButton(QMessageBox::No), Answer::No}};
        break;
    case Buttons::AppendReplaceCancel:
        answers = {{box.addButton("&Append", QMessageBox::AcceptRole), Answer::Append},
                   {box.addButton("&Replace", QMessageBox::DestructiveRole), Answer::Replace},
                   {box.addButton(QMessageBox::Cancel), Answer::Cancel}};
        break;
    }
    for (const auto &[button, answer] : answers) {
        if (answer == defaultAnswer)
            box.setDefaultButton(qobject_cast<QPushButton *>(button));
        // An Ok box matches neither answer, but Qt takes a sole button as the escape button by
        // itself.
        if (answer == Answer::No || answer == Answer::Cancel)
            box.setEscapeButton(button);
    }
    // The box is as wide as its text needs, which may cut its title off ("Veltra ...ntroller"):
    // a strut as wide as the title, the window's buttons and the icon keeps it whole.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        QFont titleFont = box.font();
        titleFont.setBold(true);
        // Measured in bold so that a bold title fits too: a title 300 pixels wide gives a strut of
        // 460.
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + TitleBarExtra;
        // The strut has no height and spans every column of a new last row, so it widens the box
        // without moving its contents. The layout takes ownership of it.
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
    }
    box.exec();
    // Buttons are compared by pointer, as exec() gives no usable standard code for the custom
    // Append and Replace buttons.
    for (const auto &[button, answer] : answers)
        if (box.clickedButton() == button)
            return answer;
    return answers.back().second;  // closed without a button: the escape answer (Ok, No, Cancel)
}

void SetBoxResponder(BoxResponder responder)
{
    g_boxResponder = std::move(responder);
}

QString FileDialog(QWidget *parent, const FileDialogRequest &request)
{
    if (g_fileResponder)
        return g_fileResponder(request);
    QFileDialog dialog(parent, request.title, request.directory, request.filter);
    dialog.setAcceptMode(request.kind == FileDialogKind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.kind == FileDialogKind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt adds the suffix to a name typed without one: "run" with "txt" becomes "run.txt".
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    // Qt's option is phrased the other way round, hence the negation.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.askBeforeReplacing);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void SetFileResponder(FileResponder responder)
{
    g_fileResponder = std::move(responder);
}

void Beep()
{
    ++g_beeps;
    QApplication::beep();
}

int BeepCount()
{
    return g_beeps;
}

void PaintNow(QWidget *widget)
{
    // repaint() paints before it returns, where update() would only queue a paint event for the
    // event loop. The widget must not be null.
    widget->repaint();
    QGuiApplication::sync();
}

}  // namespace ui
