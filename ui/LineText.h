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

// Typographic minus signs and dashes (U+2212 minus sign, U+2013 en dash, U+2014 em dash,
// and their look-alikes) as the ASCII '-' that the controllers read as a sign: a move
// typed or pasted from a document with an en dash before its number is a negative move.
QString WithLineDashes(QString text);

// The index of the first character of `text` that has no byte on the line (beyond
// Latin-1: the euro sign, an arrow, an emoji), or -1 when all of it can go on the line.
qsizetype FirstCharacterOffLine(const QString &text);

// Names the character at `index` for the operator: the character in quotes and its code
// point, "<euro sign>" (U+20AC); a character outside the basic plane is named whole.
QString CharacterName(const QString &text, qsizetype index);

// How an edit field whose text goes to the line takes characters. Typographic dashes
// become '-' as they are typed or pasted in either case: converted as they stand they
// would go out as "?": a move typed with an en dash would reach the controller as
// "MR ?5000", or lose its sign and move the stage the wrong way.
// AcceptOnlyLineCharacters: any other character without a byte of its own is refused
// where it is typed or pasted, with the beep (the whole paste is refused).
// AcceptLineText: every other character is taken as typed, and whoever sends the text
// refuses it by name (FirstCharacterOffLine, CharacterName), so that nothing vanishes
// without a word.
// Text the program sets itself (a recalled command, a listed macro) comes from the line
// and passes.
void AcceptOnlyLineCharacters(QLineEdit *edit);
void AcceptLineText(QLineEdit *edit);

// The mark that stands for a NUL byte received from the line in text shown to the
// operator (U+2400, the control picture for NUL). A NUL itself shows nothing and ends the
// text where a screen reader takes it as a C string.
inline constexpr char16_t NulMark = u'\u2400';

// Received text as it is shown: every NUL byte as NulMark.
QString ShownLineText(QString text);

// Makes an edit field select all its text when the focus comes to it from another control
// of its window (the program moving it there after a button, Tab, a shortcut), so that
// what the operator types next replaces the text instead of joining it: the command line
// holds "command ?" until the first command, and "tp" typed after pressing a button must
// not go out as "COMMAND ?TP". Back from another window the field is as it was left, its
// selection included (a field otherwise loses it with the focus); a click into the field
// places the caret as usual.
void SelectAllOnEntry(QLineEdit *edit);

}  // namespace ui
