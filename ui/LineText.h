// Text between the windows and the controllers' line, where a character is one byte.
// Latin-1 maps every byte to one character and back, so a reply is shown as it came and
// a command goes out as it was typed, provided it holds no character beyond Latin-1.
#pragma once

#include <QString>

#include <string>

class QLineEdit;

namespace ui {

QString FromLine(const std::string &bytes);

// The bytes of text whose characters are all Latin-1 (see AcceptOnlyLineCharacters).
std::string ToLine(const QString &text);

// Makes an edit field whose text goes to the line refuse characters that have no byte of
// their own ("–", "−", "€", ...): a key that types one is not taken, and pasted text that
// holds one is not inserted; either sounds the beep. Converted as they stand they would go
// out as "?", and "MR –5000" would reach the controller as "MR ?5000". Text the program
// sets itself (a recalled command, a listed macro) comes from the line and passes.
void AcceptOnlyLineCharacters(QLineEdit *edit);

// Makes an edit field select all its text when the focus comes to it from another control
// of its window (the program moving it there after a button, Tab, a shortcut), so that
// what the operator types next replaces the text instead of joining it: the command line
// holds "command ?" until the first command, and "tp" typed after pressing a button must
// not go out as "COMMAND ?TP". Back from another window the field is as it was left, its
// selection included (a field otherwise loses it with the focus); a click into the field
// places the caret as usual.
void SelectAllOnEntry(QLineEdit *edit);

}  // namespace ui
