// The tools' motion exchanges (a move's end as the controller tells it) and the texts
// they read: axis sets, number replies and the settings of what is assumed.
#include "ExchangeLine.h"

#include "exchange/AxisSet.h"
#include "exchange/Motion.h"
#include "link/ResultCodes.h"
#include "support/PtyPair.h"
#include "support/ScriptedPeer.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace veltra::test;

TEST(AxisSet, ReadsNumbersRangesAndAll)
{
    struct Case {
        const char *text;
        std::vector<uint8_t> axes;
        // True only for a plain number; "5-5" names one axis too but is written as a range.
        bool single;
    };
    // The order of the text does not matter and repeats are merged: "7,2-3,3" gives 2, 3, 7.
    const Case cases[] = {
        {"3", {3}, true},
        {"16", {16}, true},
        {"1-3,7", {1, 2, 3, 7}, false},
        {"7,2-3,3", {2, 3, 7}, false},
        {"5-5", {5}, false},
        {"1-16", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, false},
    };
    for (const Case &c : cases) {
        const exchange::AxisSet set = exchange::ParseAxisSet(c.text);
        EXPECT_EQ(set.error, "") << c.text;
        EXPECT_EQ(set.axes, c.axes) << c.text;
        EXPECT_EQ(set.single, c.single) << c.text;
        EXPECT_FALSE(set.all) << c.text;
    }
    const exchange::AxisSet all = exchange::ParseAxisSet("all");
    // With "all" the list stays empty, so a caller must look at the flag before it takes an empty
    // list for no axes.
    EXPECT_TRUE(all.all && all.axes.empty() && all.error.empty());
    // Nothing is trimmed or put right: blanks, signs, capitals, reversed ranges and empty entries
    // refuse the whole text.
    for (const char *bad :
         {"0", "17", "", "3-1", "1,", ",1", "1--2", "-1", "1-", "a", " 1", "1 ", "+2", "ALL", "1,all"})
        EXPECT_NE(exchange::ParseAxisSet(bad).error, "") << '"' << bad << '"';
}

TEST(NumberReply, IsALetterAColonAndASignedNumber)
{
    EXPECT_EQ(exchange::ParseNumberReply("TS", "S:+0000000003"), 3);
    // The letter may be in lower case and the sign may be missing.
    EXPECT_EQ(exchange::ParseNumberReply("TS", "s:0000000514"), 514);
    EXPECT_EQ(exchange::ParseNumberReply("TD", "D:-0000000001"), -1);
    EXPECT_EQ(exchange::ParseNumberReply("TE", "X:+0000000007"), 7);  // nothing fixes TE's letter
    // One stray character refuses the whole reply: "S:+00000000~~" gives no number, not 0, so a
    // garbled reply cannot pass for a real zero.
    for (const char *bad : {"", "S:", "S:+", "TSS:+0000000003", "S:+00000000~~", "S: 3", "S:3x", "3:+0000000003"})
        EXPECT_EQ(exchange::ParseNumberReply("TS", bad), std::nullopt) << '"' << bad << '"';
    EXPECT_EQ(exchange::ParseNumberReply("TP", "X:+0000000003"), std::nullopt);  // TP's record is 'P'
}

TEST(MotionSettings, NamedEntriesOfTheOneTable)
{
    exchange::MotionSettings s;
    // An empty text is accepted and leaves the defaults in place.
    EXPECT_EQ(exchange::ApplyMotionSettings("", s), "");
    EXPECT_EQ(s.settleBand, 10);
    EXPECT_EQ(s.motorOnBit, 0);
    EXPECT_EQ(exchange::ApplyMotionSettings("settle-band=25,motor-on-bit=4,trip-bit=12,settle-reads=3", s), "");
    EXPECT_EQ(s.settleBand, 25);
    EXPECT_EQ(s.settleReads, 3);
    // Bits count from 0, so bit 4 is the mask 0x10. Bit 0, the default checked above, no longer
    // means anything once the setting has changed.
    EXPECT_TRUE(exchange::MotorOn(0x10, s));
    EXPECT_FALSE(exchange::MotorOn(0x01, s));
    EXPECT_TRUE(exchange::FollowingErrorTripped(1 << 12, s));
    EXPECT_FALSE(exchange::FollowingErrorTripped(128, s));
    for (const char *bad : {"settle-band", "settle-band=", "band=3", "trip-bit=32", "settle-reads=0", "settle-band=-1",
                            "settle-band=5x", "motor-on-bit=1,", ",trip-bit=1"}) {
        // Kept to show that a refused text changes nothing: ",trip-bit=1" has a good entry after
        // the empty one, and the trip bit must still be 12.
        const exchange::MotionSettings before = s;
        EXPECT_NE(exchange::ApplyMotionSettings(bad, s), "") << bad;
        EXPECT_EQ(s.settleBand, before.settleBand) << bad;  // nothing of a refused text is taken
        EXPECT_EQ(s.tripBit, before.tripBit) << bad;
    }
}

// A controller whose status word is laid out otherwise than the simulator's: the wait
// asks only what the command set defines. The profile runs while TD differs from TT; then
// the error (TE) must come within the band and stay there.
TEST(MoveEnd, IsTheProfileRunOutAndTheErrorSettled)
{
    PtyPair pty;
    Line line;
    ASSERT_EQ(line.init(1, pty.slavePath()), 0);
    // Each row holds the answers to TD, TT and TE. In the first the profile still runs, 100
    // against 5000. In the second it has ended, but the error of 40 is outside the default band of
    // 10. Then 3 and -2 lie within it, and the second of these ends the wait.
    const long rounds[][3] = {{100, 5000, 4900}, {5000, 5000, 40}, {5000, 5000, 3}, {5000, 5000, -2}};
    std::vector<PeerStep> script;
    for (const auto &round : rounds) {
        const char *queries[] = {"TD", "TT", "TE"};
        for (int k = 0; k < 3; ++k) {
            char reply[32];
            // The letter is the second one of the query. The width of 11 includes the sign, so
            // 5000 goes out as +0000005000, like a controller's own record.
            std::snprintf(reply, sizeof reply, "%c:%+011ld\r\n\x03", queries[k][1], round[k]);
            script.push_back(PeerStep::expect(std::string(queries[k]) + "\r"));
            script.push_back(PeerStep::send(reply));
        }
    }
    ScriptedPeer peer(pty, script);
    const exchange::MoveWait wait = exchange::WaitForMoveEnd(line, 5s);
    EXPECT_EQ(wait.end, exchange::WaitEnd::Ended) << exchange::ReadFailureText(wait.last.last);
    // Four rounds have three pauses between them; 5 ms are allowed for timing.
    EXPECT_GE(wait.waited, 3 * std::chrono::milliseconds(exchange::MovePollMs) - 5ms);
    EXPECT_EQ(wait.last.error, -2);
    std::string asked;
    for (int n = 0; n < 4; ++n)
        asked += "TD\rTT\rTE\r";
    EXPECT_EQ(peer.received(), asked);  // no status word
    line.close();
}

class MoveWait : public ExchangeLine
{};

TEST_F(MoveWait, EndsWhenTheControllerSaysTheMoveHasEnded)
{
    SimControllers &sim = connectOne();
    // Three commands in one write, each ended by its own CR. The wait begins at once, while the
    // move is still running.
    ASSERT_EQ(link.sendString("MN\rSV20000\rMR10000\r"), rs::Ok);
    const exchange::MoveWait wait = exchange::WaitForMoveEnd(link, 10s);
    EXPECT_EQ(wait.end, exchange::WaitEnd::Ended);
    EXPECT_FALSE(sim->moving(1));
    EXPECT_EQ(sim->position(1), 10000);
    EXPECT_GE(wait.waited, 400ms);  // 0.5 s at 20000 counts/s, and the ramps
    // Empty braces stand for the default settings, the same band the wait used.
    EXPECT_TRUE(wait.last.atTarget({}));
    EXPECT_EQ(wait.last.target, 10000);
}

TEST_F(MoveWait, TimesOutWhileTheMoveRunsAndFailsWithoutAReading)
{
    SimControllers &sim = connectOne();
    // 100000 counts at 20000 counts/s take about 5 s, far longer than the 200 ms allowed.
    ASSERT_EQ(link.sendString("MN\rSV20000\rMR100000\r"), rs::Ok);
    const exchange::MoveWait running = exchange::WaitForMoveEnd(link, 200ms);
    EXPECT_EQ(running.end, exchange::WaitEnd::TimedOut);
    EXPECT_TRUE(running.last.profileRuns());
    // Running out of time does not stop the axis: the wait only asks, so a caller that wants the
    // move ended has to stop it.
    EXPECT_TRUE(sim->moving(1));

    sim->setFault(sim::Fault::Garbage);
    const exchange::MoveWait garbled = exchange::WaitForMoveEnd(link, 1s);
    // Bytes do arrive here, but none that make a reading, so the wait fails instead of reporting a
    // timeout.
    EXPECT_EQ(garbled.end, exchange::WaitEnd::Failed);
    EXPECT_NE(exchange::ReadFailureText(garbled.last.last), "");

    // The first fault is switched off before the next is set, so that the last wait meets silence
    // alone.
    sim->setFault(sim::Fault::Garbage, 0, false);
    sim->setFault(sim::Fault::Silent);
    const exchange::MoveWait silent = exchange::WaitForMoveEnd(link, 1s);
    EXPECT_EQ(silent.end, exchange::WaitEnd::Failed);
    // With no answer at all, the last read carries a result code other than 0 for the caller to
    // report.
    EXPECT_NE(silent.last.last.code, 0);
}

}  // namespace
