/*
 * Turns one tick's bytes into report lines in a single pass, with `line` collecting characters
 * until an LF or the length limit sends them out.
 */
#include "core/ReceivedText.h"

std::vector<std::string> ReceivedTextLines(std::string_view bytes)
{
    constexpr char Etx = '\x03';
    std::vector<std::string> lines;
    std::string line;
    bool continued = false;  // the line in hand goes on from a piece already shown
    for (const char c : bytes.substr(0, bytes.find('\0'))) {
        if (c == '\n') {
            lines.push_back("> " + line);
            line.clear();
            continued = false;
            continue;
        }
        // Tested before appending, so 511 characters followed directly by LF still come out as one
        // "> " line.
        if (line.size() == ReceivedLineChars) {
            lines.push_back(">>" + line);
            line.clear();
            continued = true;
        }
        line += (c == '\r' || c == Etx) ? ' ' : c;
    }
    if (line.size() >= 2 || (continued && !line.empty()))
        lines.push_back(">>" + line);
    return lines;
}
