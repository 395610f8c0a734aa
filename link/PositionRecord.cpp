/*
 * Checks a position record in two stages, frame first and number second, so a caller can tell a
 * framed record without a usable number from one that is not framed at all.
 */
#include "link/PositionRecord.h"

#include "link/TextSlice.h"

#include <charconv>

ParsedRecord ParseRecord(const std::string &record, char head)
{
    ParsedRecord parsed;
    if (record.size() != PositionRecordLength || record[0] != head || record[PositionRecordLength - 1] != '\x03')
        return parsed;
    parsed.framed = true;
    const std::string field = CharsFromTo(record, 3, 13);
    const bool signed_ = field[0] == '+' || field[0] == '-';
    // from_chars accepts no '+', so the sign is stepped over here and a minus applied after the
    // conversion.
    const char *first = field.data() + (signed_ ? 1 : 0);
    const char *last = field.data() + field.size();
    if (first == last)
        return parsed;
    for (const char *c = first; c != last; ++c)
        if (*c < '0' || *c > '9')
            return parsed;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last)
        return parsed;
    if (field[0] == '-')
        value = -value;
    // Ten digits can exceed 32 bits: +9999999999 fits int64_t but leaves value empty.
    if (value < INT32_MIN || value > INT32_MAX)
        return parsed;
    parsed.value = static_cast<int32_t>(value);
    return parsed;
}
