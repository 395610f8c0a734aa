// The macro listings and the macro copy against the simulator.
#include "ExchangeLine.h"

#include "exchange/MacroCopy.h"
#include "exchange/MacroListing.h"
#include "exchange/Scan.h"
#include "link/ResultCodes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using exchange::ListingEvent;
using exchange::ListingReader;
using Kind = ListingEvent::Kind;

// The tests work on axis 1, the only controller connectOne() puts on the line. The simulator's log
// is cleared there, so what a test reads from it is the traffic of its own exchange.
class MacroExchange : public ExchangeLine
{
protected:
    // Builds a macro table from pairs of slot and text; slots not named are left as a new table
    // has them.
    static macro::Table set(std::initializer_list<std::pair<int, std::string>> slots)
    {
        macro::Table t;
        for (const auto &[n, text] : slots)
            t.set(n, text);
        return t;
    }
    // Reads through the fixture's simulator pointer, so connectOne() or open() must have run
    // first.
    std::vector<std::string> commands() { return line->commands(1); }
};

TEST_F(MacroExchange, BothReadersReadTheSameListingWithTheirOwnTrims)
{
    SimControllers &sim = connectOne();
    // The simulator lists this as MN,MR+0001000. The file reader takes out the leading zeros and
    // leaves MR+1000, while the manager's event passes the text on untouched.
    sim->setMacro(1, 0, "MN,MR1000");
    sim->setMacro(1, 7, "MR-50,WS");
    sim->setMacro(1, 31, "MA0");
    std::vector<Kind> kinds;
    const auto file =
        exchange::ReadListing(link, ListingReader::File, [&](const ListingEvent &e) { kinds.push_back(e.kind); });
    // Events come in the order of the listing: macro zero first, then one for each defined slot.
    // Empty slots give none.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Zero, Kind::Macro, Kind::Macro}));
    EXPECT_EQ(file.zero, exchange::ZeroState::Defined);
    EXPECT_EQ(file.table[0], "MN,MR+1000");  // the file keeps the plus signs of macro zero
    EXPECT_EQ(file.table[7], "MR-50,WS");
    EXPECT_EQ(file.table[31], "MA0");
    EXPECT_FALSE(file.failed());

    std::vector<std::string> fields;
    const auto manager = exchange::ReadListing(link, ListingReader::Manager, [&](const ListingEvent &e) {
        if (e.kind == Kind::Macro) {
            fields.push_back(e.field);
        } else if (e.kind == Kind::Zero) {
            EXPECT_EQ(e.text, "MN,MR+0001000");  // as listed
        }
    });
    EXPECT_EQ(fields, (std::vector<std::string>{" 07", " 31"}));  // characters 3 to 5
    EXPECT_EQ(manager.table[7], "MR-50,WS");
    // Each read asks for macro zero with TZ and then for the others with TM, so two reads make
    // four commands.
    EXPECT_EQ(sim.received(), "TZ\rTM\rTZ\rTM\r");
}

TEST_F(MacroExchange, ABadListingReportsWhatItMeetsAndStopsAtABadNumber)
{
    SimControllers &sim = connectOne();
    sim->setMacro(1, 3, "MR3");
    sim->setFault(sim::Fault::BadListing, 1);
    // The fault stays set, so both readers meet the same bad listing.
    for (const ListingReader reader : {ListingReader::Manager, ListingReader::File}) {
        std::vector<ListingEvent> events;
        const auto listing = exchange::ReadListing(link, reader, [&](const ListingEvent &e) { events.push_back(e); });
        EXPECT_TRUE(listing.badNumber);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().kind, Kind::BadNumber);
        // Number 40 lies past the last slot, 31. It is reported and the reading goes on, whereas a
        // number that cannot be read ends the listing and is the last event.
        const auto over = std::count_if(events.begin(), events.end(), [](const ListingEvent &e) {
            return e.kind == Kind::OverRange && e.number == 40;
        });
        EXPECT_EQ(over, 1);
        // What was read stays in the table although the listing was broken off, so badNumber must
        // be checked before the table is taken as whole.
        EXPECT_EQ(listing.table[3], "MR3");
    }
}

TEST_F(MacroExchange, AListingOnADeadLineSaysItFailed)
{
    connectOne();
    // The simulator is still running; it is the closed port that makes the listing fail.
    link.close();
    const auto listing = exchange::ReadListing(link, ListingReader::File);
    // The table is empty as well, so a caller has to ask failed() before taking the result for a
    // controller without macros.
    EXPECT_TRUE(listing.failed());
    EXPECT_TRUE(listing.table.empty());
}

TEST_F(MacroExchange, ClearAndCopyLeavesExactlyTheSetAndVerifiesIt)
{
    SimControllers &sim = connectOne();
    // Gives the clear something to remove: slot 9 is not in the set and must be empty at the end.
    sim->setMacro(1, 9, "MR9");
    std::vector<int> progress;
    exchange::CopyEvents events;
    events.slotDone = [&](int n) { progress.push_back(n); };
    const auto outcome =
        exchange::CopyMacros(link, set({{1, "MR1000,WS"}, {5, "MA0"}}), {/*clear*/ true, /*verify*/ true}, events);
    EXPECT_TRUE(outcome.good());
    EXPECT_EQ(outcome.sent, 2);
    EXPECT_EQ(outcome.verification.identical, 2);
    // slotDone comes for each of the 32 slots, empty ones included, not just for the two that are
    // sent. A progress display can count on that fixed total.
    EXPECT_EQ(progress.size(), 32u);
    // RM has to come first, or it would wipe the new definitions. They follow in slot order, and
    // TZ and TM are the read back for the verification.
    EXPECT_EQ(commands(), (std::vector<std::string>{"RM", "MD1,MR1000,WS", "MD5,MA0", "TZ", "TM"}));
    EXPECT_EQ(sim->macro(1, 9), "");
    EXPECT_EQ(exchange::CopyVerdict(outcome),
              (std::vector<std::string>{"macro file copied to Veltra", "verified: 2 macros identical"}));
}

TEST_F(MacroExchange, TheDryRunPlanIsWhatTheCopySends)
{
    SimControllers &sim = connectOne();
    const macro::Table macros = set({{0, "MN"}, {1, "MR1000,WS"}, {31, "MA-5"}});
    for (const bool clear : {false, true}) {
        // Without this the second round would be compared with the commands of both rounds.
        sim->clearLog();
        // Verification is off because its TZ and TM would show up in the simulator's log next to
        // the planned commands.
        const std::vector<exchange::CopyLine> plan = exchange::CopyPlan(macros, {clear, false});
        EXPECT_TRUE(exchange::CopyMacros(link, macros, {clear, false}).good());
        std::vector<std::string> planned;
        for (const exchange::CopyLine &l : plan) {
            planned.push_back(l.command);
            // Each line carries its own pause: a fixed one after RM, and after a definition one
            // worked out from the command's text.
            EXPECT_EQ(l.pauseMs, l.command == "RM" ? exchange::ClearPause : exchange::DefinePauseFor(l.command));
        }
        EXPECT_EQ(planned, commands()) << "clear " << clear;
    }
    // A single character is no macro, so nothing is left to copy, and then not even the RM is
    // planned although a clear was asked for.
    EXPECT_TRUE(exchange::CopyPlan(set({{4, "X"}}), {true, true}).empty());
}

TEST_F(MacroExchange, OverwriteKeepsTheControllersOwnMacros)
{
    SimControllers &sim = connectOne();
    sim->setMacro(1, 9, "MR9");
    const auto outcome = exchange::CopyMacros(link, set({{1, "MR1"}}), {false, true});
    // Slot 9 is on the controller but not in the set. Without a clear that is no problem for the
    // verification.
    EXPECT_TRUE(outcome.good());
    EXPECT_EQ(commands(), (std::vector<std::string>{"MD1,MR1", "TZ", "TM"}));
    EXPECT_EQ(sim->macro(1, 9), "MR9");
}

TEST_F(MacroExchange, ADroppedMacroFailsTheVerificationNamingItsSlot)
{
    SimControllers &sim = connectOne();
    sim->setFault(sim::Fault::DropMacro, 1);
    const auto outcome = exchange::CopyMacros(link, set({{2, "MR2"}, {4, "MR4"}}), {true, true});
    // Every definition was written without an error, so the copy is complete. Only the read back
    // shows that slot 2 is missing, and good() needs both.
    EXPECT_TRUE(outcome.complete());
    EXPECT_FALSE(outcome.good());
    ASSERT_EQ(outcome.verification.problems.size(), 1u);
    EXPECT_EQ(outcome.verification.problems[0].slot, 2);
    const auto verdict = exchange::CopyVerdict(outcome);
    ASSERT_EQ(verdict.size(), 1u);
    EXPECT_NE(verdict[0].find("slot 2"), std::string::npos) << verdict[0];
}

TEST_F(MacroExchange, AVanishingLineGivesTheIncompleteCount)
{
    SimControllers &sim = connectOne();
    sim->setFault(sim::Fault::Vanish, 1);
    std::vector<bool> sends;
    exchange::CopyEvents events;
    // Called after each attempt with its result, so a failed send is seen too.
    events.macro = [&](int, const std::string &, bool sent) { sends.push_back(sent); };
    const auto outcome = exchange::CopyMacros(link, set({{1, "MR1"}, {2, "MR2"}, {3, "MR3"}}), {false, true}, events);
    // The first failed write ends the copy: MR3 is not tried and nothing is read back.
    EXPECT_EQ(sends, (std::vector<bool>{true, false}));
    // Three macros less the one that was sent: the failed slot 2 and the untried slot 3 both
    // count.
    EXPECT_EQ(outcome.notSent, 2);
    EXPECT_EQ(outcome.notSentSlots, (std::vector<int>{2, 3}));
    // The first failed send's code: the write to the vanished line failed.
    EXPECT_EQ(outcome.sendError, rs::SendStringWrite);
    EXPECT_FALSE(outcome.good());
    // Verification was asked for, but a copy that was cut short is not read back.
    EXPECT_FALSE(outcome.verified);
    EXPECT_EQ(exchange::CopyVerdict(outcome),
              std::vector<std::string>{"macro file copy to Veltra INCOMPLETE: 2 macro(s) not sent"});
}

TEST_F(MacroExchange, ASetWithoutMacrosIsRefusedBeforeAnythingIsSent)
{
    SimControllers &sim = connectOne();
    sim->setMacro(1, 9, "MR9");
    // The clear is asked for as well, yet no RM goes out: a set with nothing in it must not wipe
    // the controller, and slot 9 survives.
    const auto outcome = exchange::CopyMacros(link, set({{3, "A"}}), {true, true});  // one character is no macro
    EXPECT_EQ(outcome.macros, 0);
    EXPECT_EQ(sim.received(), "");
    EXPECT_EQ(sim->macro(1, 9), "MR9");
}

TEST_F(MacroExchange, AStopEndsTheCopyAtTheNextSlotWithoutItsReadBack)
{
    SimControllers &sim = connectOne();
    (void)sim;
    int sent = 0;
    exchange::CopyEvents events;
    events.macro = [&](int, const std::string &, bool) { ++sent; };
    // True once the first macro is out. The copy asks between slots, so a macro being sent is not
    // cut in two.
    events.stopRequested = [&] { return sent == 1; };
    const auto outcome = exchange::CopyMacros(link, set({{1, "MR1"}, {6, "MR6"}, {7, "MR7"}}), {false, true}, events);
    EXPECT_TRUE(outcome.stopped);
    // Slots 2 to 5 are empty, so the stop is placed at slot 6, the next one with a macro. Slots 6
    // and 7 make up the two not sent.
    EXPECT_EQ(outcome.stoppedAtSlot, 6);
    EXPECT_EQ(outcome.notSent, 2);
    EXPECT_FALSE(outcome.verified);
    EXPECT_EQ(commands(), (std::vector<std::string>{"MD1,MR1"}));
    EXPECT_EQ(exchange::CopyVerdict(outcome),
              (std::vector<std::string>{
                  "macro file copy to Veltra INCOMPLETE: stopped by the operator, 2 macro(s) not sent"}));
}

}  // namespace
