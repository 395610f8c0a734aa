// Character ranges counted from 1, as the controller's record layouts are described
// ("characters 3 to 13 are the position"). Written once here so that no caller does
// the off-by-one arithmetic itself.
#pragma once

#include <string>
#include <string_view>

// Characters `first` to `last` (both counted from 1, inclusive) of s, clipped to s.
inline std::string CharsFromTo(std::string_view s, std::size_t first, std::size_t last)
{
    if (first < 1 || last < first || first > s.size())
        return {};
    if (last > s.size())
        last = s.size();
    return std::string(s.substr(first - 1, last - first + 1));
}

// Characters from `first` (counted from 1) on, at most `count` of them.
inline std::string CharsFrom(std::string_view s, std::size_t first, std::size_t count = std::string::npos)
{
    if (first < 1 || first > s.size())
        return {};
    return std::string(s.substr(first - 1, count));
}
