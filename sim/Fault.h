// Faults the simulated line can show on demand, for tests and demonstrations.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

namespace sim {

enum class Fault {
    Silent,           // the axis never sends anything (it still takes commands)
    EmptyTb,          // TB answered with CR LF ETX alone
    ShortTp,          // TP record of 10 bytes instead of 16
    ShortTf,          // TF record of 10 bytes instead of 16
    BadTp,            // 16-byte TP record whose first byte is 'X'
    BadTf,            // 16-byte TF record whose first byte is 'X'
    GarbledTp,        // 16-byte TP record, 'P' first and ETX last, value not a number
    GarbledTf,        // the same for TF
    Garbage,          // junk bytes (NUL, 0xFF, stray LFs, ...) before every reply
    LongReply,        // one-line query replies of 300 characters
    Flood,            // 1300 bytes before every reply
    BadListing,       // TM adds lines numbered 00, 40, -5 and "?x"
    Vanish,           // the line vanishes at the next command line (pty master closed)
    DropMacro,        // the first "MD n,text" taken after the fault is switched on is lost
    VanishInListing,  // as Vanish, at the next TM: the line goes in the middle of the listing
    // A new fault also needs its row in FaultNames below.
};

// Every fault with the name that `--fault` and the program's help use, in the
// enum's order. Parsing, naming and the help text all read this one table.
struct FaultNameRow {
    Fault fault;
    std::string_view name;
    std::string_view what;  // what the fault does, for the program's help
};
inline constexpr FaultNameRow FaultNames[] = {
    {Fault::Silent, "silent", "sends nothing at all (no echo, no replies); still takes its commands"},
    {Fault::EmptyTb, "empty-tb", "TB answers an empty line (CR LF ETX)"},
    {Fault::ShortTp, "short-tp", "TP answers a 10-byte record: head, sign, the last four digits"},
    {Fault::ShortTf, "short-tf", "TF answers a 10-byte record likewise"},
    {Fault::BadTp, "bad-tp", "TP answers 16 bytes with X in place of P"},
    {Fault::BadTf, "bad-tf", "TF answers 16 bytes with X in place of F"},
    {Fault::GarbledTp, "garbled-tp", "TP answers 16 bytes, P: first and ETX last, its value no number"},
    {Fault::GarbledTf, "garbled-tf", "TF likewise"},
    {Fault::Garbage, "garbage", "14 junk bytes (NUL, 0xFF, LFs, ESC, text) before every reply"},
    {Fault::LongReply, "long-reply", "one-line replies padded with ~ to 300 characters"},
    {Fault::Flood, "flood", "1300 bytes (ABC...Z repeated) before every reply"},
    {Fault::BadListing, "bad-listing", "TM lists macros numbered 00, 40, -5 and ?x beside the real ones"},
    {Fault::Vanish, "vanish", "at the next command line, half its reply, then the line hangs up and the program ends"},
    {Fault::DropMacro, "drop-macro", "the first MD n,text taken is lost: the macro keeps what it had"},
    {Fault::VanishInListing, "vanish-in-listing",
     "as vanish, at the next TM: half the macro listing, then the hang-up"},
};

constexpr bool rowsFollowTheEnum()
{
    for (std::size_t i = 0; i < std::size(FaultNames); ++i)
        if (static_cast<std::size_t>(FaultNames[i].fault) != i)
            return false;
    return true;
}
static_assert(rowsFollowTheEnum(), "one row per fault, in the enum's order");

std::optional<Fault> faultFromName(std::string_view name);
std::string_view faultName(Fault f);

}  // namespace sim
