/*
 * Works on command text alone, touching neither line nor windows. NormaliseCommand has to come
 * first, since the later steps look for upper-case mnemonics and the mirror text counts characters
 * from the start of the command. ClassifyCommand then yields a 1-based table entry, and for a
 * motion command MirrorFor takes that entry to find the status panel. NumberRangeRefusal does not
 * depend on the class.
 */
#include "link/CommandTables.h"

#include "link/TextSlice.h"

std::string NormaliseCommand(std::string_view text)
{
    std::string t(text);
    for (char &c : t)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // The cast keeps bytes above 127 from comparing as negative, and so being stripped, where char
    // is signed.
    auto low = [](char c) { return static_cast<unsigned char>(c) < 33; };
    std::size_t b = 0;
    while (b < t.size() && low(t[b]))
        ++b;
    std::size_t e = t.size();
    while (e > b && low(t[e - 1]))
        --e;
    return t.substr(b, e - b);
}

bool IsCompound(std::string_view normalised)
{
    return normalised.find(',') != std::string_view::npos;
}

namespace {
std::string_view mnemonicOf(std::string_view entry)
{
    return entry;
}
std::string_view mnemonicOf(const QueryCommand &entry)
{
    return entry.mnemonic;
}

template <typename Entry, std::size_t N>
int findEntry(const std::array<Entry, N> &table, std::string_view text)
{
    // Table order decides, not the position in the text: "SVMA" gives entry 1 for MA, although SV
    // stands first.
    for (std::size_t i = 0; i < N; ++i)
        if (text.find(mnemonicOf(table[i])) != std::string_view::npos)
            return static_cast<int>(i) + 1;
    return 0;
}
}  // namespace

Classification ClassifyCommand(std::string_view normalised)
{
    if (int e = findEntry(MotionCommands, normalised))
        return {CommandKind::Motion, e};
    if (int e = findEntry(QueryCommands, normalised))
        return {CommandKind::Query, e};
    if (int e = findEntry(StopCommands, normalised))
        return {CommandKind::Stop, e};
    return {};
}

std::string NumberRangeRefusal(std::string_view normalised)
{
    constexpr std::string_view Highest = "2147483647", Lowest = "2147483648";  // the digits of each end
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t at = 0; at < normalised.size();) {
        if (!digit(normalised[at])) {
            ++at;
            continue;
        }
        const bool negative = at > 0 && normalised[at - 1] == '-';
        const std::size_t start = negative ? at - 1 : at;
        while (at < normalised.size() && normalised[at] == '0')
            ++at;
        const std::size_t first = at;
        while (at < normalised.size() && digit(normalised[at]))
            ++at;
        const std::string_view digits = normalised.substr(first, at - first);
        const std::string_view end = negative ? Lowest : Highest;
        // With leading zeros skipped, fewer digits mean a smaller number, and equal lengths
        // compare as text in numeric order, so no conversion can overflow. 2147483648 passes after
        // a minus sign and is refused without one.
        if (digits.size() < end.size() || (digits.size() == end.size() && digits <= end))
            continue;
        // The quoted number keeps its sign and leading zeros, and both count towards the length
        // shown.
        std::string number(normalised.substr(start, at - start));
        if (number.size() > 16)
            number = number.substr(0, 12) + "... (" + std::to_string(at - start) + " characters)";
        return "ERROR: the number " + number +
               " is beyond the controller's range (-2147483648 to 2147483647); nothing sent";
    }
    return {};
}

MirrorSlot MirrorFor(int motionEntry)
{
    for (const MirrorEntry &e : MirroredSettings)
        if (e.motionEntry == motionEntry)
            return e.slot;
    return {};
}

std::string MirrorText(const MirrorSlot &slot, std::string_view normalised)
{
    return std::string(slot.prefix) + CharsFrom(normalised, 3, 7);
}
