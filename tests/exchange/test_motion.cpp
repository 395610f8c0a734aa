// The tools' motion exchanges (a move's end as the controller tells it) and the texts
// they read: axis sets and status replies.
#include "ExchangeLine.h"

#include "exchange/AxisSet.h"
#include "exchange/Motion.h"
#include "link/ResultCodes.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(AxisSet, ReadsNumbersRangesAndAll)
{
    struct Case {
        const char *text;
        std::vector<uint8_t> axes;
        bool single;
    };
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
    EXPECT_TRUE(all.all && all.axes.empty() && all.error.empty());
    for (const char *bad :
         {"0", "17", "", "3-1", "1,", ",1", "1--2", "-1", "1-", "a", " 1", "1 ", "+2", "ALL", "1,all"})
        EXPECT_NE(exchange::ParseAxisSet(bad).error, "") << '"' << bad << '"';
}

TEST(StatusReply, IsTheHeadAndASignedNumber)
{
    EXPECT_EQ(exchange::ParseStatusReply("S:+0000000003"), 3);
    EXPECT_EQ(exchange::ParseStatusReply("S:0000000514"), 514);
    EXPECT_EQ(exchange::ParseStatusReply("S:-0000000001"), -1);
    for (const char *bad : {"", "S:", "S:+", "P:+0000000003", "TSS:+0000000003", "S:+00000000~~", "S: 3", "S:3x"})
        EXPECT_EQ(exchange::ParseStatusReply(bad), std::nullopt) << '"' << bad << '"';
}

class MoveWait : public ExchangeLine
{};

TEST_F(MoveWait, EndsWhenTheControllerSaysTheProfileHasEnded)
{
    SimControllers &sim = connectOne();
    ASSERT_EQ(link.sendString("MN\rSV20000\rMR10000\r"), rs::Ok);
    const exchange::MoveWait wait = exchange::WaitForMoveEnd(link, 10s);
    EXPECT_EQ(wait.end, exchange::WaitEnd::Ended);
    EXPECT_FALSE(sim->moving(1));
    EXPECT_EQ(sim->position(1), 10000);
    EXPECT_GE(wait.waited, 400ms);  // 0.5 s at 20000 counts/s, and the ramps
    EXPECT_EQ(wait.last.word.value_or(-1) & exchange::MovingBit, 0);
}

TEST_F(MoveWait, TimesOutWhileTheMoveRunsAndFailsWithoutAStatus)
{
    SimControllers &sim = connectOne();
    ASSERT_EQ(link.sendString("MN\rSV20000\rMR100000\r"), rs::Ok);
    const exchange::MoveWait running = exchange::WaitForMoveEnd(link, 200ms);
    EXPECT_EQ(running.end, exchange::WaitEnd::TimedOut);
    EXPECT_TRUE(running.last.moving());
    EXPECT_TRUE(sim->moving(1));

    sim->setFault(sim::Fault::Garbage);
    const exchange::MoveWait garbled = exchange::WaitForMoveEnd(link, 1s);
    EXPECT_EQ(garbled.end, exchange::WaitEnd::Failed);
    EXPECT_NE(exchange::StatusFailureText(garbled.last), "");

    sim->setFault(sim::Fault::Garbage, 0, false);
    sim->setFault(sim::Fault::Silent);
    const exchange::MoveWait silent = exchange::WaitForMoveEnd(link, 1s);
    EXPECT_EQ(silent.end, exchange::WaitEnd::Failed);
    EXPECT_NE(silent.last.code, 0);
}

}  // namespace
