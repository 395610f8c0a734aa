// The listing and TZ parsers, the sign trims and the number readers on arbitrary lines.
#include "core/MacroText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char *>(data), size);

    // The trims only shorten, and trimming again changes nothing more.
    const std::string plus = macro::TrimZerosAfterPlus(line);
    check(plus.size() <= line.size() && macro::TrimZerosAfterPlus(plus) == plus);
    const std::string signs = macro::TrimPlusSigns(plus);
    check(signs.find('+') == std::string::npos);
    const std::string minus = macro::TrimZerosAfterMinus(signs);
    check(minus.size() <= signs.size() && macro::TrimZerosAfterMinus(minus) == minus);
    // A sign followed by zeros only keeps one zero.
    for (std::size_t p = plus.find('+'); p != std::string::npos; p = plus.find('+', p + 1))
        check(p + 2 >= plus.size() || plus[p + 1] != '0' || plus[p + 2] < '0' || plus[p + 2] > '9');

    if (const auto n = macro::WholeNumber(line)) {
        const std::string digits = line.substr(line.find_first_not_of(' '));
        check(std::strtol(digits.c_str(), nullptr, 10) == *n);
    }
    if (const auto m = macro::MacroNumber(line))
        check(*m >= 0 && *m <= macro::HighestMacro);

    for (const macro::ListingLine &l : {macro::ParseListLine(line), macro::ParseVeltraLine(line)}) {
        check(l.field.size() <= 3 && l.text.size() <= line.size());
        if (l.number)
            check(macro::WholeNumber(l.field) == l.number);
    }
    check(macro::MacroZeroAsListed(line).size() <= line.size());
    check(macro::MacroZeroForFile(line).size() <= line.size());
    check(macro::CutToSlot(line).size() <= macro::TextMax);
    return 0;
}
