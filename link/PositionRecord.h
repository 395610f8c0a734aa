// The controller's 16-byte position record: 'P', ':', the signed position in
// characters 3 to 13, CR, LF and ETX as the sixteenth.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

inline constexpr uint16_t PositionRecordLength = 16;

// The position of a well-formed record; none when the frame is wrong or the value
// characters are not a decimal number (a sign allowed) within 32 bits.
std::optional<int32_t> ParsePositionRecord(const std::string &record);
