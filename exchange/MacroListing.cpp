/*
 * Sends two queries while holding the line and turns the replies into a Listing, reporting what it
 * meets through events. Macro zero is read first; the listed lines that follow are taken apart by
 * the parser the reader kind selects and stored by slot number. Failures and stops are noted in
 * the Listing, so a partly filled table can come back and its flags must be checked before the
 * table is relied on.
 */
#include "exchange/MacroListing.h"

#include "core/MacroText.h"
#include "exchange/LineOwner.h"
#include "link/Line.h"

namespace exchange {

namespace {

// The reply to "TZ": macro zero, or nothing when it is empty.
ListingEvent readZero(Line &line, bool manager)
{
    ListingEvent zero;
    zero.kind = ListingEvent::Kind::Zero;
    std::string reply;
    // A read that fails for whatever reason comes out as NotDefined; its code is not kept.
    if (line.getStringCR(reply) != rs::Ok) {
        zero.zero = ZeroState::NotDefined;
    } else if (reply.size() < 2) {
        zero.zero = ZeroState::BadContents;
    } else {
        zero.zero = ZeroState::Defined;
        zero.text = manager ? macro::MacroZeroAsListed(reply) : macro::MacroZeroForFile(reply);
    }
    return zero;
}

}  // namespace

Listing ReadListing(Line &line, ListingReader reader, const std::function<void(const ListingEvent &)> &onEvent,
                    const std::function<bool()> &stop)
{
    const auto stopNow = [&stop] { return stop && stop(); };
    const bool manager = reader == ListingReader::Manager;
    const auto tell = [&onEvent](const ListingEvent &event) {
        if (onEvent)
            onEvent(event);
    };
    // The polls keep off the line while a box of this reading lets their timers run.
    const LineOwner owner(line, "macro listing");
    Listing listing;
    // The first failure is the one kept: if both queries fail, the code from "TZ" stays. A failure
    // does not end the reading.
    const auto send = [&line, &listing](const char *query) {
        if (const uint8_t r = line.sendString(query); r != rs::Ok && !listing.sendError)
            listing.sendError = r;
    };

    if (stopNow()) {
        listing.stopped = true;
        return listing;
    }
    line.clearInput();
    send("TZ\r");
    const ListingEvent zero = readZero(line, manager);
    if (zero.zero == ZeroState::Defined)
        listing.table.set(0, zero.text);
    listing.zero = zero.zero;
    tell(zero);
    WaitMs(ListingPause);
    if (stopNow()) {
        listing.stopped = true;
        return listing;
    }

    line.clearInput();
    send("TM\r");
    std::string listedLine;
    const int reads = manager ? macro::SlotCount + 1 : macro::SlotCount;
    // A listed macro 0 overwrites what "TZ" gave for the file manager; the macro manager ignores
    // it and keeps the "TZ" text.
    const long lowest = manager ? 1 : 0;
    for (int k = 0; k < reads; ++k) {
        // Not asked at k == 0, since the stop was checked just before "TM" went out.
        if (k > 0 && stopNow()) {
            listing.stopped = true;
            line.clearInputWhenQuiet();
            break;
        }
        if (const uint8_t r = line.getStringCR(listedLine); r != rs::Ok) {
            // Silence after a whole line is the normal end; a line cut off is not.
            if (r != rs::EmptyLine)
                listing.readError = r;
            break;
        }
        const macro::ListingLine listed =
            manager ? macro::ParseListLine(listedLine) : macro::ParseVeltraLine(listedLine);
        if (!listed.number) {
            listing.badNumber = true;
            listing.badField = listed.field;
            tell({ListingEvent::Kind::BadNumber, ZeroState::NotDefined, 0, listed.field, {}});
            break;
        }
        const long n = *listed.number;
        // A number below `lowest` falls through both branches: not stored, no event, and the read
        // still counts.
        if (n > macro::HighestMacro) {
            tell({ListingEvent::Kind::OverRange, ZeroState::NotDefined, n, listed.field, listed.text});
        } else if (n >= lowest) {
            listing.table.set(static_cast<int>(n), listed.text);
            tell({ListingEvent::Kind::Macro, ZeroState::NotDefined, n, listed.field, listed.text});
        }
    }
    return listing;
}

}  // namespace exchange
