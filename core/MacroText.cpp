#include "core/MacroText.h"

#include "link/TextSlice.h"

#include <cctype>

namespace macro {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Deletes the zeros after every `sign`. Where nothing but zeros follows the sign
// (the next character is no digit), the last zero stays: an all-zero number must
// not vanish, or "MA+0000000" would turn into the bare command "MA".
std::string trimZerosAfter(std::string s, char sign)
{
    for (std::size_t p = s.find(sign); p != std::string::npos; p = s.find(sign, p + 1)) {
        std::size_t end = p + 1;
        while (end < s.size() && s[end] == '0')
            ++end;
        std::size_t zeros = end - (p + 1);
        if (zeros > 0 && (end == s.size() || !isDigit(s[end])))
            --zeros;
        s.erase(p + 1, zeros);
    }
    return s;
}

ListingLine parseListing(std::string_view line, std::size_t fieldFirst, std::size_t fieldLast)
{
    ListingLine l;
    l.field = CharsFromTo(line, fieldFirst, fieldLast);
    l.number = WholeNumber(l.field);
    std::string trimmed = TrimZerosAfterMinus(TrimPlusSigns(TrimZerosAfterPlus(std::string(line))));
    l.text = CharsFrom(trimmed, 7);
    return l;
}

}  // namespace

std::string TrimZerosAfterPlus(std::string s)
{
    return trimZerosAfter(std::move(s), '+');
}

std::string TrimPlusSigns(std::string s)
{
    std::erase(s, '+');
    return s;
}

std::string TrimZerosAfterMinus(std::string s)
{
    return trimZerosAfter(std::move(s), '-');
}

std::optional<long> WholeNumber(std::string_view text)
{
    std::size_t p = 0;
    while (p < text.size() && text[p] == ' ')
        ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    if (p == text.size())
        return std::nullopt;
    long value = 0;
    for (; p < text.size(); ++p) {
        if (!isDigit(text[p]))
            return std::nullopt;
        if (value > 100'000'000)  // far beyond any macro number; keeps the sum in range
            return std::nullopt;
        value = value * 10 + (text[p] - '0');
    }
    return negative ? -value : value;
}

std::optional<int> MacroNumber(std::string_view text)
{
    const std::optional<long> n = WholeNumber(text);
    if (!n || *n < 0 || *n > HighestMacro)
        return std::nullopt;
    return static_cast<int>(*n);
}

ListingLine ParseListLine(std::string_view line)
{
    return parseListing(line, 3, 5);
}

ListingLine ParseVeltraLine(std::string_view line)
{
    return parseListing(line, 4, 5);
}

std::string MacroZeroAsListed(std::string_view line)
{
    return CharsFrom(line, 6);
}

std::string MacroZeroForFile(std::string_view line)
{
    return TrimZerosAfterMinus(TrimZerosAfterPlus(CharsFrom(line, 6)));
}

std::string CutToSlot(std::string_view text)
{
    return std::string(text.substr(0, TextMax));
}

}  // namespace macro
