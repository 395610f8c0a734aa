#include "link/LinkErrorText.h"

namespace {
std::string familyText(uint8_t code)
{
    switch (code & 0xF0) {
    case 0x10: return "ERROR[init]:";
    case 0x20: return "ERROR[setBuffer]:";
    case 0x30: return "ERROR[EOF]:";
    case 0x40: return "ERROR[getChar]:";
    case 0x50: return "ERROR[getstring]:";
    case 0x60: return "ERROR[sendchar]:";
    case 0x70: return "ERROR[sendstring]:";
    case 0x80: return "ERROR[sendstringE]:";
    default: return std::to_string(code) + " ERROR[anywhere]:";
    }
}

const char *detailText(uint8_t code)
{
    switch (code & 0x0F) {
    case 1: return "readfile";
    case 2: return "writefile";
    case 3: return "timeout";
    case 4: return "length";
    case 5: return "content";
    default: return "unknown";
    }
}
}  // namespace

std::string LinkErrorText(uint8_t code)
{
    return familyText(code) + detailText(code);
}
