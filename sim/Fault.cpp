#include "sim/Fault.h"

namespace sim {

std::string_view faultName(Fault f)
{
    switch (f) {
    case Fault::Silent: return "silent";
    case Fault::EmptyTb: return "empty-tb";
    case Fault::ShortTp: return "short-tp";
    case Fault::ShortTf: return "short-tf";
    case Fault::BadTp: return "bad-tp";
    case Fault::BadTf: return "bad-tf";
    case Fault::GarbledTp: return "garbled-tp";
    case Fault::GarbledTf: return "garbled-tf";
    case Fault::Garbage: return "garbage";
    case Fault::LongReply: return "long-reply";
    case Fault::Flood: return "flood";
    case Fault::BadListing: return "bad-listing";
    case Fault::Vanish: return "vanish";
    case Fault::DropMacro: return "drop-macro";
    }
    return "";
}

std::optional<Fault> faultFromName(std::string_view name)
{
    for (Fault f : AllFaults)
        if (faultName(f) == name)
            return f;
    return std::nullopt;
}

}  // namespace sim
