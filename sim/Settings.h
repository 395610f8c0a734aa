// The controller's numeric settings in one table: the command that sets each, its
// power-up value, the smallest value it takes, the query that tells it and the head
// of that reply, and its key in the permanent memory file. The command handler, the
// tell replies and the memory reader and writer all work from this table, so a new
// setting is one more row.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace sim {

struct SettingRow {
    std::string_view name;  // the command that sets it: "SV 6000"
    long powerUp;           // at power-up, and after RT with nothing stored
    // A command with a smaller number sets this; the memory file may not hold less.
    // Upwards the 32-bit range that numbers saturate at is the only limit.
    long minimum;
    std::string_view tell;  // the query that reports it; empty: none
    char head;              // the letter of the tell reply's head ("V:+0000006000")
    std::string_view key;   // "set KEY value" in the memory file
};

// A setting is stored at its row's index in Settings::values.
inline constexpr SettingRow SettingTable[] = {
    {"SV", 6000, 1, "TY", 'V', "SV"},    // velocity, counts/s
    {"SA", 150000, 1, "TL", 'A', "SA"},  // acceleration, counts/s^2
    {"DP", 35, 0, "GP", 'p', "DP"},      // proportional gain
    {"DI", 0, 0, "GI", 'i', "DI"},       // integral gain
    {"DD", 0, 0, "GD", 'd', "DD"},       // derivative gain
    {"DL", 2000, 0, "GL", 'L', "DL"},    // integration limit
    {"SM", 10000, 0, "", '\0', "SM"},    // maximum following error; 0 switches the check off
};
inline constexpr std::size_t SettingCount = std::size(SettingTable);

// The index of the row whose `field` is `value`, if any.
constexpr std::optional<std::size_t> findSetting(std::string_view SettingRow::*field, std::string_view value)
{
    for (std::size_t i = 0; i < SettingCount; ++i)
        if (!value.empty() && SettingTable[i].*field == value)
            return i;
    return std::nullopt;
}

// A setting named in code, checked when compiling: settings["SV"].
struct SettingSlot {
    std::size_t index;
    consteval SettingSlot(const char *name) : index(findSetting(&SettingRow::name, name).value()) {}
};

constexpr std::array<long, SettingCount> powerUpValues()
{
    std::array<long, SettingCount> v{};
    for (std::size_t i = 0; i < SettingCount; ++i)
        v[i] = SettingTable[i].powerUp;
    return v;
}

struct Settings {
    std::array<long, SettingCount> values = powerUpValues();
    bool limitsOn = false;
    bool limitsHigh = true;

    long &operator[](SettingSlot s) { return values[s.index]; }
    long operator[](SettingSlot s) const { return values[s.index]; }
    bool operator==(const Settings &) const = default;
};

}  // namespace sim
