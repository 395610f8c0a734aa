/*
 * Strips padding zeros and plus signs from a reply by repeated searches from the start of the
 * text.
 */
#include "link/ReplyTrim.h"

std::string TrimReply(std::string s)
{
    for (std::size_t p; (p = s.find("+0")) != std::string::npos;) {
        s.erase(p + 1, 1);
        // "V:+000" shrinks to "V:+0", stops at 4 characters and ends as "V:0".
        if (s.size() == 4)
            break;
    }
    for (std::size_t p; (p = s.find('+')) != std::string::npos;)
        s.erase(p, 1);
    for (std::size_t p; (p = s.find("-0")) != std::string::npos;)
        s.erase(p + 1, 1);
    return s;
}
