// One poll of the position monitor against the simulator, with each failure of the
// monitor's table.
#include "ExchangeLine.h"

#include "exchange/LineOwner.h"
#include "exchange/MonitorPoll.h"
#include "exchange/Scan.h"
#include "link/LinkErrorText.h"
#include "link/ResultCodes.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using exchange::PollOnce;
using exchange::RecordState;

using PollTest = ExchangeLine;

TEST_F(PollTest, AWholePollReadsBothRecordsOnce)
{
    SimControllers &sim = connectOne();
    std::vector<std::string> infos;
    exchange::PollEvents events;
    // Called for each record read, together with its effect on the monitor.
    events.read = [&](exchange::Record, const exchange::RecordRead &, const exchange::PollEffect &effect) {
        infos.push_back(effect.info);
    };
    const auto poll = PollOnce(link, {true, true}, false, events);
    EXPECT_FALSE(poll.busy);
    EXPECT_EQ(poll.axis, 1);
    EXPECT_EQ(poll.position.state, RecordState::Ok);
    // The record keeps its CR, LF and ETX as they came; the number is parsed out separately into
    // value.
    EXPECT_EQ(poll.position.record, std::string("P:+0000000000\r\n\x03"));
    EXPECT_EQ(poll.position.value, std::optional<int32_t>(0));
    EXPECT_EQ(poll.followingError.state, RecordState::Ok);
    EXPECT_EQ(poll.followingError.record[0], 'F');
    // The letter and colon go, the sign stays in front and leading zeros turn into blanks, so the
    // text keeps its width of eleven characters.
    EXPECT_EQ(exchange::RecordValueText(poll.position.record), "+         0");
    // Only the position's read reports "ok"; the following error's text is empty when all went
    // well.
    EXPECT_EQ(infos, (std::vector<std::string>{"ok", ""}));
    EXPECT_EQ(sim.received(), "TP\rTF\r");
    EXPECT_TRUE(windows.questions.empty());
    EXPECT_FALSE(exchange::LineOwner::held(link));  // given back
}

TEST_F(PollTest, EachFailureDoesWhatTheMonitorsTableSays)
{
    // positionAfter and followingAfter say which polls stay on. A short TP switches off its own
    // poll, a short TF both, and a record of another kind neither. An empty value means no number
    // was read, which is not the same as a position of 0. A framed record that holds no number
    // still counts as Ok and needs no resync.
    const struct {
        const char *name;
        sim::Fault fault;
        RecordState position, following;
        uint8_t code;  // the driver's code that is put to the operator; 0 none
        bool positionAfter, followingAfter, resync;
        std::optional<int32_t> value;
    } cases[] = {
        {"short TP",
         sim::Fault::ShortTp,
         RecordState::ReadError,
         RecordState::Ok,
         rs::GetBufferShort,
         false,
         true,
         true,
         {}},
        {"short TF", sim::Fault::ShortTf, RecordState::Ok, RecordState::ReadError, rs::GetBufferShort, false, false,
         true, 0},
        {"TP of another kind", sim::Fault::BadTp, RecordState::FrameError, RecordState::Ok, 0, true, true, true, {}},
        {"TF of another kind", sim::Fault::BadTf, RecordState::Ok, RecordState::FrameError, 0, true, true, true, 0},
        {"TP framed, not a number", sim::Fault::GarbledTp, RecordState::Ok, RecordState::Ok, 0, true, true, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimControllers &sim = connectOne();
        // Set only after connecting, because the scan has to find the axis first.
        sim->setFault(c.fault, 1);
        // The log belongs to the fixture and still holds the questions of the case before.
        windows.questions.clear();
        const auto poll = PollOnce(link, {true, true}, false);
        EXPECT_EQ(poll.position.state, c.position);
        EXPECT_EQ(poll.followingError.state, c.following);
        EXPECT_EQ(poll.position.value, c.value);
        EXPECT_EQ(poll.after.position, c.positionAfter);
        EXPECT_EQ(poll.after.followingError, c.followingAfter);
        EXPECT_EQ(poll.resync, c.resync);
        // A short record puts two questions to the operator. The first is answered No, so the port
        // stays open, and after a short TP the following error can still be read in the same poll.
        if (c.code)
            EXPECT_EQ(windows.questions,
                      (std::vector<std::string>{LinkErrorText(c.code) + "\n Close COM port now?", "Disconnect axis?"}));
        else
            EXPECT_TRUE(windows.questions.empty());
        // Ends this case's simulator before connectOne() starts the next one, which has no fault
        // set.
        line.reset();
    }
}

TEST_F(PollTest, AVanishedLineFailsTheSendAndSwitchesBothPollsOff)
{
    SimControllers &sim = connectOne();
    link.close();  // as after the device went away and the port was given up
    (void)sim;
    const auto poll = PollOnce(link, {true, true}, false);
    EXPECT_EQ(poll.position.state, RecordState::SendError);
    EXPECT_EQ(exchange::PollEffectOf(exchange::Record::Position, RecordState::SendError).info, "TP send error");
    EXPECT_FALSE(poll.after.position);
    // This poll goes off without having been tried: a failed send counts against the line as a
    // whole, not just against the position.
    EXPECT_FALSE(poll.after.followingError);
    // The following error is not asked for once its poll is off.
    EXPECT_EQ(poll.followingError.state, RecordState::Skipped);
}

TEST_F(PollTest, ALineHeldElsewhereOrAnAxisNotConnectedSendsNothing)
{
    SimControllers &sim = connectOne();
    {
        // Holds the line until the end of this block. Without the block the next poll would also
        // find the line busy and never come to the check of the axis.
        const exchange::LineOwner copy(link, "macro copy");
        EXPECT_EQ(exchange::LineOwner::holder(link), "macro copy");
        EXPECT_TRUE(PollOnce(link, {true, true}, false).busy);
    }
    // The table is indexed by the axis number itself, so 1 is axis 1. The line is free now, and
    // both records are skipped for want of a connected axis.
    link.axisConnected[1] = 0;
    const auto poll = PollOnce(link, {true, true}, false);
    EXPECT_FALSE(poll.busy);
    EXPECT_EQ(poll.position.state, RecordState::Skipped);
    EXPECT_EQ(poll.followingError.state, RecordState::Skipped);
    // Covers both polls, as the log has not been cleared since connecting.
    EXPECT_EQ(sim.received(), "");
}

}  // namespace
