// The position record parser on arbitrary records. A record it accepts must say the
// number its value characters say; anything else must be refused.
#include "link/PositionRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string record(reinterpret_cast<const char *>(data), size);
    const std::optional<int32_t> value = ParsePositionRecord(record);
    if (!value)
        return 0;
    if (record.size() != PositionRecordLength || record.front() != 'P' || record.back() != '\x03')
        std::abort();
    // Characters 3 to 13 (1-based) hold the signed value.
    const std::string field = record.substr(2, 11);
    std::size_t digits = 0;
    const long long parsed = std::strtoll(field.c_str(), nullptr, 10);
    for (char c : field)
        if (c >= '0' && c <= '9')
            ++digits;
    if (digits == 0 || parsed != *value)
        std::abort();
    return 0;
}
