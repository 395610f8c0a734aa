/*
 * Parses an axis list item by item into a sorted set without duplicates. Each item is read as a
 * range, a lone number being one whose ends are equal. The first bad item returns at once with
 * only `error` set, because the axes are gathered in a local list and moved into the result at the
 * end.
 */
#include "exchange/AxisSet.h"

#include "link/Axes.h"

#include <algorithm>
#include <charconv>

namespace exchange {

namespace {

// One axis number of an item; false when it is no number from 1 to MaxAxis.
bool axisNumber(std::string_view text, int &n)
{
    // from_chars skips no blanks and takes no plus sign; the end check refuses trailing
    // characters, as in "3x".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && n >= 1 && n <= MaxAxis;
}

}  // namespace

AxisSet ParseAxisSet(std::string_view text)
{
    AxisSet set;
    const std::string range = "an axis is 1 to " + std::to_string(MaxAxis);
    if (text == "all") {
        set.all = true;
        return set;
    }
    if (text.empty()) {
        set.error = "no axis given";
        return set;
    }
    std::vector<uint8_t> axes;
    std::size_t at = 0;
    // `<=` lets a trailing comma give one last empty item: for "3," `at` becomes 2, the text's
    // size, and the empty item is refused.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string_view item = text.substr(at, comma - at);
        const std::size_t dash = item.find('-');
        const bool isRange = dash != std::string_view::npos;
        int from = 0, to = 0;
        const bool ok = axisNumber(isRange ? item.substr(0, dash) : item, from) &&
                        axisNumber(isRange ? item.substr(dash + 1) : item, to);
        if (!ok) {
            set.error = "\"" + std::string(item) + "\" is not an axis (" + range + ", ranges as 1-3, or all)";
            return set;
        }
        if (from > to) {
            set.error = "\"" + std::string(item) + "\": a range goes upwards";
            return set;
        }
        for (int n = from; n <= to; ++n)
            axes.push_back(static_cast<uint8_t>(n));
        at = comma + 1;
    }
    // Overlapping items are allowed: "2,1-3" gathers 2, 1, 2, 3 and ends as 1, 2, 3. unique needs
    // the sort first.
    std::sort(axes.begin(), axes.end());
    axes.erase(std::unique(axes.begin(), axes.end()), axes.end());
    set.axes = std::move(axes);
    // Goes by how the text is written, not by the count: "3-3" names one axis but is not single.
    set.single = text.find_first_of(",-") == std::string_view::npos;
    return set;
}

}  // namespace exchange
