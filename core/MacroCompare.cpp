/*
 * Brings a file's macro texts and a controller's to one spelling, decides slot by slot how they
 * relate, and words the outcome for a person. ComparableText first gives every number a sign and
 * full width, then trims it, so that different spellings of one number end alike. CompareTables
 * judges by these texts, VerifyCopy sorts its states into passes and problems, and
 * VerificationText reports them.
 */
#include "core/MacroCompare.h"

#include <algorithm>

namespace macro {

namespace {

constexpr std::size_t ListedDigits = 7;  // the controller lists numbers with at least 7 digits

// Takes negative chars too, which std::isdigit must not be given.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Every number (a run of digits with the sign before it, if any) as the controller
// lists it: its sign ('+' when none) and at least seven digits.
std::string listedForm(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        // A sign belongs to a number only when a digit follows it directly; any other '+' or '-'
        // is copied as text.
        const bool signedNumber = (c == '+' || c == '-') && i + 1 < text.size() && isDigit(text[i + 1]);
        if (!signedNumber && !isDigit(c)) {
            out += c;
            ++i;
            continue;
        }
        const char sign = signedNumber ? c : '+';
        std::size_t end = signedNumber ? i + 1 : i;
        const std::size_t digitsFrom = end;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        const std::size_t digits = end - digitsFrom;
        out += sign;
        // 1000 becomes +0001000; a number of seven or more digits keeps them all.
        if (digits < ListedDigits)
            out.append(ListedDigits - digits, '0');
        out.append(text.substr(digitsFrom, digits));
        i = end;
    }
    return out;
}

// Marks the characters of a and b outside one longest common subsequence.
void markDifferences(const std::string &a, const std::string &b, std::vector<bool> &ma, std::vector<bool> &mb)
{
    const std::size_t n = a.size(), m = b.size();
    // at(i, j) is the longest common length of a from i and b from j. The extra row and column
    // stay 0 for the empty ends, so filling runs backwards.
    std::vector<std::size_t> len((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::size_t & { return len[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    // All counts as different until the walk matches it, so a tail left over when one text ends
    // stays marked. For MR1000 and MR1500 it leaves marked the first 0 of one and the 5 of the
    // other.
    ma.assign(n, true);
    mb.assign(m, true);
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            ma[i++] = false;
            mb[j++] = false;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
}

}  // namespace

std::string ComparableText(std::string_view text)
{
    std::string s(text);
    // Done before listedForm, so that a sign or digits parted by a space join into one number.
    std::erase(s, ' ');
    return TrimZerosAfterMinus(TrimPlusSigns(TrimZerosAfterPlus(listedForm(s))));
}

std::array<SlotComparison, SlotCount> CompareTables(const Table &file, const Table &controller)
{
    std::array<SlotComparison, SlotCount> result;
    for (int n = 0; n < SlotCount; ++n) {
        SlotComparison &c = result[static_cast<std::size_t>(n)];
        c.slot = n;
        if (file[n].size() >= ShortestSent)
            c.file = ComparableText(file[n]);
        if (!controller[n].empty())
            c.controller = ComparableText(controller[n]);
        if (c.file.empty() && c.controller.empty())
            c.state = SlotState::Empty;
        else if (c.controller.empty())
            c.state = SlotState::OnlyInFile;
        else if (c.file.empty())
            c.state = SlotState::OnlyInController;
        else if (c.file == c.controller)
            c.state = SlotState::Identical;
        else
            c.state = SlotState::Different;
        // Either way each mark list gets one entry per character of its text; a text found on one
        // side only is marked whole.
        if (c.state == SlotState::Different)
            markDifferences(c.file, c.controller, c.fileMarks, c.controllerMarks);
        else {
            c.fileMarks.assign(c.file.size(), c.state == SlotState::OnlyInFile);
            c.controllerMarks.assign(c.controller.size(), c.state == SlotState::OnlyInController);
        }
    }
    return result;
}

Verification VerifyCopy(const Table &file, const Table &controller, bool cleared)
{
    Verification v;
    // The comparisons live only as long as this loop, so the problems are kept as copies.
    for (const SlotComparison &c : CompareTables(file, controller)) {
        switch (c.state) {
        case SlotState::Identical: ++v.identical; break;
        case SlotState::Different:
        case SlotState::OnlyInFile: v.problems.push_back(c); break;
        case SlotState::OnlyInController:
            if (cleared)
                v.problems.push_back(c);
            break;
        case SlotState::Empty: break;
        }
    }
    return v;
}

std::string VerificationText(const Verification &v)
{
    // Two empty tables pass as well, with 0 macros identical.
    if (v.passed())
        return "verified: " + std::to_string(v.identical) +
               (v.identical == 1 ? " macro identical" : " macros identical");
    std::string text = "NOT verified:";
    const char *separator = " ";
    for (const SlotComparison &c : v.problems) {
        text += separator + std::string("slot ") + std::to_string(c.slot);
        switch (c.state) {
        case SlotState::Different: text += " differs"; break;
        case SlotState::OnlyInFile: text += " missing"; break;
        case SlotState::OnlyInController: text += " not in the file"; break;
        default: break;
        }
        separator = ", ";
    }
    return text;
}

}  // namespace macro
