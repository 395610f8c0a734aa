/*
 * Translates between a fault and its command-line name through the shared table, giving an empty
 * result when there is no match.
 */
#include "sim/Fault.h"

namespace sim {

std::string_view faultName(Fault f)
{
    const auto i = static_cast<std::size_t>(f);
    return i < std::size(FaultNames) ? FaultNames[i].name : std::string_view();
}

std::optional<Fault> faultFromName(std::string_view name)
{
    for (const FaultNameRow &row : FaultNames)
        if (row.name == name)
            return row.fault;
    return std::nullopt;
}

}  // namespace sim
