// What the command editor's receive tick shows of the bytes it read: report lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The longest line the editor builds before it shows what it has (its line buffer
// holds 511 characters and a terminator).
inline constexpr std::size_t ReceivedLineChars = 511;

// Splits the bytes read at one tick (up to the first NUL) into report lines:
// - LF ends a line, shown as "> " + line, also when it is empty;
// - CR and ETX each become one blank; every other byte is copied;
// - an unfinished line behind the last LF is shown as ">>" + line when it holds at
//   least two characters; one character or none is dropped (a lone CR or ETX);
// - a line that reaches 511 characters is shown as ">>" + those 511 and goes on in a
//   new line, whose rest is shown even when it is a single character: nothing of a
//   long line is lost.
// Nothing is carried over to the next tick.
std::vector<std::string> ReceivedTextLines(std::string_view bytes);
