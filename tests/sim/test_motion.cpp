// Motion: profile timing, following error, motor off, abort, home.
#include <cmath>
#include <cstdlib>

#include "SimFixture.h"

namespace simtest {
namespace {

class Motion : public SimLine
{
protected:
    void SetUp() override
    {
        start(fast({1}));
        select(1);
        echoOff();
    }
    bool movingBit() { return (value("TS") & 2) != 0; }
    bool settledAt(long target) { return value("TP") == target && !movingBit(); }
};

TEST_F(Motion, AMoveTakesTheTimeItsProfilePredictsWithAFollowingErrorOnTheWay)
{
    // 20000 counts at 40000 c/s and 400000 c/s^2: 0.1 s up, 0.4 s cruise, 0.1 s down.
    send("SV40000,SA400000,MN");
    const double predicted = 20000.0 / 40000 + 40000.0 / 400000;
    m_line.clearInput();
    const auto t0 = Clock::now();
    send("MR20000");
    sync();
    // The simulator started the move between t0 and now (it has taken the line).
    const double taken = secondsSince(t0);
    long maxLag = 0;
    double lastMoving = 0, firstStopped = -1;
    while (secondsSince(t0) < 2) {
        const double asked = secondsSince(t0);
        const long lag = value("TF");
        const bool moving = movingBit();
        if (moving) {
            lastMoving = asked;  // still moving after this time
            maxLag = std::max(maxLag, std::labs(lag));
        } else {
            firstStopped = secondsSince(t0);  // stopped before this time
            break;
        }
    }
    // The end of the profile lies between the two observations, whatever the
    // scheduler did to the polling; a profile off by more than a millisecond or
    // two falls outside on a quiet machine.
    EXPECT_LT(lastMoving, predicted + taken);
    EXPECT_GE(firstStopped, predicted);
    EXPECT_LT(firstStopped - predicted, 0.100) << "the move overran its profile";
    // Cruising at 40000 c/s with DP 35 the servo lags by about 40000 / (5 * 35) = 229.
    EXPECT_GT(maxLag, 200);
    // The servo then settles on the target within a few of its 4.3 ms time constants.
    const auto settled =
        t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(predicted + taken + 0.040));
    std::this_thread::sleep_until(settled);
    EXPECT_EQ(value("TP"), 20000);
    EXPECT_EQ(value("TF"), 0);
    EXPECT_EQ(value("TE"), 0);
    EXPECT_EQ(value("TV"), 0);
}

TEST_F(Motion, TheFollowingErrorGrowsWithSpeedAndShrinksWithGain)
{
    auto cruiseLag = [&](const std::string &settings) {
        send("AB," + settings + ",MN,DH");
        send("MR1000000");
        // Read well inside the cruise (accelerating takes at most 0.15 s here).
        pause(200);
        const long lag = value("TF");
        send("AB");
        return lag;
    };
    const long slow = cruiseLag("SV20000,SA400000,DP35");
    const long fast = cruiseLag("SV60000,SA400000,DP35");
    const long stiff = cruiseLag("SV60000,SA400000,DP140");
    EXPECT_NEAR(double(slow), 20000 / 175.0, 3);
    EXPECT_NEAR(double(fast), 3.0 * double(slow), 6);
    EXPECT_NEAR(double(stiff), double(fast) / 4.0, 3);
}

TEST_F(Motion, NoMotionWhileTheMotorIsOffOrTheBrakeIsOn)
{
    send("SV100000,SA1000000");
    send("MR5000");         // the motor is off at power-up
    EXPECT_TRUE(silent());  // silent() waits until the line has been taken
    EXPECT_FALSE(m_server->moving(1));
    EXPECT_EQ(value("TP"), 0);
    EXPECT_EQ(value("TT"), 0);
    send("MN,BN,MR5000");
    EXPECT_EQ(value("TT"), 0);
    send("BF,MR5000");
    ASSERT_TRUE(waitFor([&] { return value("TP") > 100; }, 1000));
    // Switching the motor off stops the stage where it is.
    send("MF");
    const long stopped = value("TP");
    EXPECT_LT(stopped, 5000);
    pause(100);
    EXPECT_EQ(value("TP"), stopped);
    EXPECT_FALSE(m_server->motorOn(1));
    EXPECT_EQ(value("TS") & 3, 0);
}

TEST_F(Motion, AbortStopsAtOnceAndSmoothStopBrakes)
{
    send("SV10000,SA100000,MN,MR100000");
    ASSERT_TRUE(waitFor([&] { return value("TP") > 2000; }, 2000));
    send("AB");
    const long held = value("TP");
    EXPECT_EQ(value("TT"), held);
    EXPECT_FALSE(movingBit());
    pause(100);
    EXPECT_EQ(value("TP"), held);
    // ST from cruise at 10000 c/s brakes at 100000 c/s^2: 500 counts in 0.1 s.
    send("MR100000");
    ASSERT_TRUE(waitFor([&] { return value("TV") == 10000; }, 2000));
    send("ST");
    const long from = value("TD");
    EXPECT_NEAR(double(value("TT") - from), 500, 15);
    ASSERT_TRUE(waitFor([&] { return !movingBit(); }, 500));
}

TEST_F(Motion, DefineHomeAndGoHome)
{
    send("SV100000,SA1000000,MN,MA5000");
    ASSERT_TRUE(waitFor([&] { return settledAt(5000); }, 2000));
    send("DH");
    EXPECT_EQ(value("TP"), 0);
    EXPECT_EQ(value("TT"), 0);
    send("MR3000");
    ASSERT_TRUE(waitFor([&] { return settledAt(3000); }, 2000));
    send("GH");
    ASSERT_TRUE(waitFor([&] { return settledAt(0); }, 2000));
    EXPECT_EQ(m_server->position(1), 0);
    // FE finds the edge 20000 counts below the power-up position (now at -5000),
    // and counts from there.
    send("FE");
    ASSERT_TRUE(waitFor([&] { return !movingBit() && value("TF") == 0; }, 2000));
    EXPECT_EQ(value("TP"), 0);
    send("MA-1000");
    ASSERT_TRUE(waitFor([&] { return settledAt(-1000); }, 2000));
}

TEST_F(Motion, AFollowingErrorBeyondSmSwitchesTheMotorOff)
{
    send("SM50,DP5,SV100000,SA2000000,MN,MR100000");
    sync();
    ASSERT_TRUE(waitFor([&] { return !m_server->motorOn(1); }, 1000));
    const long ts = value("TS");
    EXPECT_EQ(ts & 1, 0);      // motor off
    EXPECT_EQ(ts & 128, 128);  // following error exceeded
    EXPECT_LT(value("TP"), 100000);
    send("MN");
    EXPECT_EQ(value("TS") & 129, 1);
}

TEST_F(Motion, LimitSwitchesStopTheStageWhenOn)
{
    // The stage's switches sit 10,000,000 counts either side of the power-up position.
    send("DP5000,SV20000000,SA200000000,MN,LN,MA12000000");
    ASSERT_TRUE(waitFor([&] { return !movingBit(); }, 3000));
    // It stops within one servo cycle's travel (1 ms at 20,000,000 c/s) past the switch.
    EXPECT_NEAR(double(value("TP")), 10000000, 21000);
    EXPECT_EQ(value("TS") & (8 | 32), 8 | 32);  // limits on, positive switch active
    const long at = value("TP");
    send("MR1000");  // further out is refused
    EXPECT_EQ(value("TT"), at);
    // Active low with switches that close high: both read active, nothing moves.
    send("LL,MR-1000");
    EXPECT_EQ(value("TT"), at);
    send("LH,MR-1000");
    ASSERT_TRUE(waitFor([&] { return settledAt(at - 1000); }, 2000));
}

}  // namespace
}  // namespace simtest
