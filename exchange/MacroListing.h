// Reading a controller's macros: "TZ" (macro zero), a pause, then "TM" (the listing of
// macros 1 to 31, one line each, then silence). The macro manager and the file manager
// read the same exchange and take the lines apart with their own trims.
#pragma once

#include "core/MacroFile.h"
#include "link/Line.h"

#include <cstdint>
#include <functional>
#include <string>

namespace exchange {

// ms between the "TZ" reply and "TM".
inline constexpr int ListingPause = 300;

// How the lines are taken apart, and how many are read at most.
enum class ListingReader {
    Manager,  // the macro manager: number in characters 3 to 5, macro zero as listed, 33 reads, slots 1..31
    File,     // the file manager: number in characters 4 and 5, macro zero for the file, 32 reads, slots 0..31
};

enum class ZeroState { NotDefined, BadContents, Defined };

// What the reading meets, in order, as it meets it.
struct ListingEvent {
    enum class Kind {
        Zero,       // the "TZ" reply: `zero` says what it held, `text` macro zero
        Macro,      // a listed macro within the slots: `number`, `field`, `text`
        OverRange,  // a listed number over 31 (not stored; the reading goes on)
        BadNumber,  // a number field that does not convert (`field`); the reading stops
    };
    Kind kind = Kind::Macro;
    ZeroState zero = ZeroState::NotDefined;
    long number = 0;
    std::string field;
    std::string text;
};

struct Listing {
    macro::Table table;  // the macros read (macro zero too when defined)
    ZeroState zero = ZeroState::NotDefined;
    bool badNumber = false;
    std::string badField;
    // The driver's code when "TZ" or "TM" could not be sent: the line failed, and what
    // was read says nothing about the controller's macros.
    uint8_t sendError = 0;
    // The driver's code when a line of the listing was cut off (the read failed, or the
    // line fell silent in the middle of a line): the listing is not whole.
    uint8_t readError = 0;
    bool failed() const { return sendError != 0 || readError != 0; }
    uint8_t error() const { return sendError ? sendError : readError; }
    // The caller's stop came between two lines: what was read is not the whole listing.
    bool stopped = false;
};

// Reads the addressed controller's macros, holding the line meanwhile. `onEvent` is
// called for each event as it happens (a window shows a box there, or a line).
// `stop`, when given, is asked before each query and between the lines of the listing;
// true ends the reading there (`stopped`), the rest of the listing discarded once quiet.
Listing ReadListing(Line &line, ListingReader reader, const std::function<void(const ListingEvent &)> &onEvent = {},
                    const std::function<bool()> &stop = {});

}  // namespace exchange
