// Faults the simulated line can show on demand, for tests and demonstrations.
#pragma once

#include <optional>
#include <string_view>

namespace sim {

enum class Fault {
    Silent,      // the axis never sends anything (it still takes commands)
    EmptyTb,     // TB answered with CR LF ETX alone
    ShortTp,     // TP record of 10 bytes instead of 16
    ShortTf,     // TF record of 10 bytes instead of 16
    BadTp,       // 16-byte TP record whose first byte is 'X'
    BadTf,       // 16-byte TF record whose first byte is 'X'
    GarbledTp,   // 16-byte TP record, 'P' first and ETX last, value not a number
    GarbledTf,   // the same for TF
    Garbage,     // junk bytes (NUL, 0xFF, stray LFs, ...) before every reply
    LongReply,   // one-line query replies of 300 characters
    Flood,       // 1300 bytes before every reply
    BadListing,  // TM adds lines numbered 00, 40, -5 and "?x"
    Vanish,      // the line vanishes at the next command line (pty master closed)
    DropMacro,   // the first "MD n,text" taken after the fault is switched on is lost
};

inline constexpr Fault AllFaults[] = {Fault::Silent,  Fault::EmptyTb,   Fault::ShortTp,   Fault::ShortTf,
                                      Fault::BadTp,   Fault::BadTf,     Fault::GarbledTp, Fault::GarbledTf,
                                      Fault::Garbage, Fault::LongReply, Fault::Flood,     Fault::BadListing,
                                      Fault::Vanish,  Fault::DropMacro};

// "silent", "empty-tb", "short-tp", "short-tf", "bad-tp", "bad-tf", "garbled-tp",
// "garbled-tf", "garbage", "long-reply", "flood", "bad-listing", "vanish", "drop-macro".
std::optional<Fault> faultFromName(std::string_view name);
std::string_view faultName(Fault f);

}  // namespace sim
