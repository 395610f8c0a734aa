// Macros: definition, the TM and TZ listings, running, stopping, macro zero.
#include "SimFixture.h"

namespace simtest {
namespace {

class Macros : public SimLine
{
protected:
    void SetUp() override
    {
        start(fast({1}));
        select(1);
        echoOff();
    }
    // The listing as the macro tools read it: lines up to CR until a read fails.
    std::vector<std::string> listing(const std::string &cmd)
    {
        m_line.clearInput();
        send(cmd);
        std::vector<std::string> lines;
        std::string line;
        while (m_line.getStringCR(line) == rs::Ok)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(Macros, DefinitionsAndTheListingForms)
{
    send("MD1,MR1000,WS,MR-1000,WS");
    send("MD7,MR+1000");
    send("MD 9,MA123456789,SV-0050,WA0");
    send("MD0,SV6000");
    send("MD31," + std::string(200, 'x'));  // kept to 127 characters
    sync();
    EXPECT_EQ(m_server->macro(1, 1), "MR1000,WS,MR-1000,WS");  // MD takes the rest of the line
    EXPECT_EQ(m_server->macro(1, 31), std::string(127, 'x'));
    // Byte for byte: one CR LF line per macro 1..31, numbers as sign and 7+ digits.
    send("TM");
    EXPECT_EQ(drain(), "MC 01:MR+0001000,WS,MR-0001000,WS\r\n"
                       "MC 07:MR+0001000\r\n"
                       "MC 09:MA+123456789,SV-0000050,WA+0000000\r\n"
                       "MC 31:" +
                           std::string(127, 'x') + "\r\n");
    send("TZ");
    EXPECT_EQ(drain(), "MZ00:SV+0006000\r\n");
    // Read the way the macro manager reads them: the listing ends with a time-out.
    const auto lines = listing("TM");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "MC 07:MR+0001000");
    // Clearing: MD0 alone, MD n without text, RM for all.
    send("MD0");
    send("TZ");
    EXPECT_TRUE(silent());
    send("MD7");
    sync();
    EXPECT_EQ(m_server->macro(1, 7), "");
    send("RM");
    send("TM");
    EXPECT_TRUE(silent());
    send("MD32,AB");
    send("MD-1,AB");
    send("TM");
    EXPECT_TRUE(silent());
}

TEST_F(Macros, ARunningMacroWaitsRepeatsAndStopsAtAnyReceivedLine)
{
    send("SV200000,SA4000000,MN");
    send("MD1,MR2000,WS,WA50,MR-2000,WS,WA50,RP");
    // Once stopped, the stage comes to rest and stays: a running macro would move it
    // again within its 50 ms waits.
    auto stoppedForGood = [&] {
        sync();
        if (!waitFor([&] { return !m_server->moving(1) && m_server->followingError(1) == 0; }, 1000))
            return false;
        const long rest = m_server->position(1);
        pause(200);
        return m_server->position(1) == rest && !m_server->moving(1);
    };
    send("EM1");
    sync();
    // Two round trips: the stage reaches 2000 and comes back to 0, twice.
    int visits = 0;
    long last = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            const long p = m_server->position(1);
            if ((p == 2000 || p == 0) && p != last) {
                ++visits;
                last = p;
            }
            return visits >= 4;
        },
        3000));
    EXPECT_EQ(value("TS") & 256, 0);  // this query line stopped the macro
    EXPECT_TRUE(stoppedForGood());
    // The program's stop line "xx" stops it as well.
    send("EM1");
    ASSERT_TRUE(waitFor([&] { return m_server->moving(1); }, 500));
    send("xx");
    EXPECT_TRUE(stoppedForGood());
}

TEST_F(Macros, WaWaitsItsTimeAndWsWaitsForTheStop)
{
    // A stiff servo (DP 1000) overshoots by at most 10 counts here.
    send("SV20000,SA400000,DP1000,MN");
    // MR1000 takes 0.05 s up and 0.05 s down; MR500 may only start after it.
    send("MD2,WA200,MR1000,WS,MR500");
    const auto t0 = Clock::now();
    send("EM2");
    sync();
    const double taken = secondsSince(t0);  // the macro started between t0 and this
    double lastIdle = 0, firstMoving = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const double asked = secondsSince(t0);
            if (!m_server->moving(1)) {
                lastIdle = asked;
                return false;
            }
            firstMoving = secondsSince(t0);
            return true;
        },
        1000));
    // The wait ended between the two observations: WA200 waited 200 ms.
    EXPECT_GE(firstMoving, 0.200);
    EXPECT_LT(lastIdle, 0.200 + taken);
    long beforeStop = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const long p = m_server->position(1);
            if (secondsSince(t0) < 0.295)
                beforeStop = std::max(beforeStop, p);
            return !m_server->moving(1) && p == 1500;
        },
        1000));
    EXPECT_LE(beforeStop, 1010);
    EXPECT_GT(secondsSince(t0), 0.200 + 0.100 + 0.070);
}

TEST_F(Macros, MacroZeroRunsAfterReset)
{
    send("MD0,MN,SV100000,SA1000000,MR700");
    send("MR5");  // motor off: ignored
    send("UD");   // RT reloads the permanent memory: macro zero must be in it
    send("RT");
    // After RT the controller echoes again, as at power-up.
    echoOff();
    ASSERT_TRUE(waitFor([&] { return value("TT") == 700; }, 500));
    ASSERT_TRUE(waitFor([&] { return value("TP") == 700; }, 1000));
    EXPECT_TRUE(m_server->motorOn(1));
    EXPECT_EQ(m_server->setting(1, "SV"), 100000);
}

TEST_F(Macros, RepliesOfAMacroReachTheLine)
{
    send("MD3,TB,WA20,TB");
    send("EM3");
    std::string first, second;
    EXPECT_EQ(m_line.getStringLF(first), rs::Ok);
    EXPECT_EQ(m_line.getStringLF(second), rs::Ok);
    EXPECT_EQ(first, "B:0001");
    EXPECT_EQ(second, "B:0001");
}

}  // namespace
}  // namespace simtest
