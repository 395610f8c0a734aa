// The controller's 16-byte position records: the head ('P' for "TP", 'F' for "TF"),
// ':', the signed value in characters 3 to 13, CR, LF and ETX as the sixteenth.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

inline constexpr uint16_t PositionRecordLength = 16;

// What one record holds. `framed`: sixteen bytes, the expected head, ETX last — what the
// position monitor needs to show the value characters. `value`: the number, when the
// record is framed and the value characters are a decimal number (a sign allowed)
// within 32 bits — what the plot and ReadPosition need.
struct ParsedRecord {
    bool framed = false;
    std::optional<int32_t> value;
};
ParsedRecord ParseRecord(const std::string &record, char head);

// The value of a "TP" record.
inline std::optional<int32_t> ParsePositionRecord(const std::string &record)
{
    return ParseRecord(record, 'P').value;
}
