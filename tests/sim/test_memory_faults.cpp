// Permanent memory across restarts, and the faults on demand.
#include <cstdio>
#include <fstream>
#include <regex>

#include "SimFixture.h"

namespace simtest {
namespace {

class Memory : public SimLine
{
protected:
    void SetUp() override
    {
        m_file = ::testing::TempDir() + "veltra-sim-memory-" + std::to_string(::getpid());
        std::remove(m_file.c_str());
    }
    void TearDown() override
    {
        SimLine::TearDown();
        std::remove(m_file.c_str());
    }
    sim::Options withMemory()
    {
        sim::Options o = fast({1, 2});
        o.memoryFile = m_file;
        return o;
    }
    std::string m_file;
};

TEST_F(Memory, UdAndRtKeepSettingsAndMacrosAcrossARestart)
{
    start(withMemory());
    select(2);
    echoOff();
    send("SV12345,SA54321,DP50,DI20,DD300,DL1800,SM7000,LN,LL");
    send("MD0,SV777");
    send("MD5,MR1000,WS,MR-1000");
    const std::string odd = std::string("a\\x41\x02\xFF b\x7F", 10);  // back as sent (0x01 would select)
    send("MD6," + odd);
    EXPECT_FALSE(m_server->stored(2));
    send("UD");
    ASSERT_TRUE(m_server->waitIdle(1000));
    EXPECT_TRUE(m_server->stored(2));
    EXPECT_FALSE(m_server->stored(1));
    // Changes after UD are lost by RT; RT reloads, then runs macro zero (SV777).
    send("SA1,MD5,AB");
    send("RT");
    sync();
    echoOff();
    EXPECT_EQ(query("TL"), "A:+0000054321");
    EXPECT_EQ(query("TY"), "V:+0000000777");
    EXPECT_EQ(m_server->macro(2, 5), "MR1000,WS,MR-1000");
    m_line.close();
    m_server.reset();

    start(withMemory());
    EXPECT_FALSE(m_server->stored(2));  // stored means: by UD since this start
    select(2);
    echoOff();
    EXPECT_EQ(query("TY"), "V:+0000000777");  // macro zero ran at power-up
    EXPECT_EQ(m_server->setting(2, "SA"), 54321);
    EXPECT_EQ(m_server->setting(2, "DP"), 50);
    EXPECT_EQ(m_server->setting(2, "DI"), 20);
    EXPECT_EQ(m_server->setting(2, "DD"), 300);
    EXPECT_EQ(m_server->setting(2, "DL"), 1800);
    EXPECT_EQ(m_server->setting(2, "SM"), 7000);
    // Limits on and active low: the stage's switches close high, so both read active.
    EXPECT_EQ(query("TS"), "S:+0000000104");
    EXPECT_EQ(m_server->macro(2, 5), "MR1000,WS,MR-1000");
    EXPECT_EQ(m_server->macro(2, 0), "SV777");
    EXPECT_EQ(m_server->macro(2, 6), odd);
    EXPECT_EQ(m_server->setting(1, "SA"), 150000);  // axis 1 never stored anything
}

// Each setting of the table on its way round: a number below its minimum sets the
// minimum; a value set is told by its query, stored by UD and told again by a
// simulator started afresh on the same file.
TEST_F(Memory, EverySettingGoesRoundTheLineAndTheFile)
{
    auto valueOf = [](std::size_t row) { return 4321 + static_cast<long>(row); };
    auto expectTold = [&](std::size_t row) {
        const sim::SettingRow &s = sim::SettingTable[row];
        SCOPED_TRACE(std::string(s.name));
        char reply[32];
        std::snprintf(reply, sizeof reply, "%c:+%010ld", s.head, valueOf(row));
        if (!s.tell.empty()) {
            EXPECT_EQ(query(std::string(s.tell)), reply);
        }
        sync();
        EXPECT_EQ(m_server->setting(2, s.name), valueOf(row));
    };
    start(withMemory());
    select(2);
    echoOff();
    for (std::size_t row = 0; row < sim::SettingCount; ++row) {
        const sim::SettingRow &s = sim::SettingTable[row];
        send(std::string(s.name) + std::to_string(s.minimum - 1));
        sync();
        EXPECT_EQ(m_server->setting(2, s.name), s.minimum) << s.name;
        send(std::string(s.name) + std::to_string(valueOf(row)));
        expectTold(row);
    }
    send("UD");
    sync();
    m_line.close();
    m_server.reset();

    start(withMemory());
    select(2);
    echoOff();
    for (std::size_t row = 0; row < sim::SettingCount; ++row)
        expectTold(row);
}

TEST_F(Memory, ACorruptFileIsReportedAndIgnored)
{
    for (const std::string &content :
         {std::string("\x00\xFF garbage\n", 11), std::string("veltra-sim memory 1\naxis 99\n"),
          std::string("veltra-sim memory 1\naxis 1\nset SV -5\n"),
          std::string("veltra-sim memory 1\naxis 1\nmacro 3 \\x4\n")}) {
        std::ofstream(m_file, std::ios::binary) << content;
        start(withMemory());
        const auto notices = m_server->takeNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("memory file ignored"), std::string::npos);
        select(1);
        echoOff();
        EXPECT_EQ(query("TY"), "V:+0000006000");
        m_line.close();
        m_server.reset();
    }
}

// --- faults -----------------------------------------------------------------------

class Faults : public SimLine
{
protected:
    void SetUp() override
    {
        start(fast({1, 2}));
        for (int axis : {1, 2}) {
            select(axis);
            echoOff();
        }
    }
};

TEST_F(Faults, RecordFaultsTouchOnlyTheirAxisAndSwitchOff)
{
    struct Row {
        sim::Fault fault;
        const char *cmd;
        uint8_t result;
        std::string rec;
    } rows[] = {
        {sim::Fault::ShortTp, "TP", rs::GetBufferShort, "P:+0000\r\n\x03"},
        {sim::Fault::ShortTf, "TF", rs::GetBufferShort, "F:+0000\r\n\x03"},
        {sim::Fault::BadTp, "TP", rs::Ok, "X:+0000000000\r\n\x03"},
        {sim::Fault::BadTf, "TF", rs::Ok, "X:+0000000000\r\n\x03"},
        {sim::Fault::GarbledTp, "TP", rs::Ok, "P:#GARBLE#%?!\r\n\x03"},
        {sim::Fault::GarbledTf, "TF", rs::Ok, "F:#GARBLE#%?!\r\n\x03"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.cmd + std::string(" ") + std::string(sim::faultName(r.fault)));
        m_server->setFault(r.fault, 2);
        select(2);
        EXPECT_EQ(record(r.cmd, r.result), r.rec);
        select(1);
        EXPECT_EQ(record(r.cmd)[0], r.cmd[1]);  // axis 1 answers as ever
        m_server->setFault(r.fault, 2, false);
        select(2);
        EXPECT_EQ(record(r.cmd), std::string(1, r.cmd[1]) + ":+0000000000\r\n\x03");
    }
}

TEST_F(Faults, SilentAndEmptyTbDefeatTheProbe)
{
    m_server->setFault(sim::Fault::EmptyTb, 1);
    select(1);
    m_line.clearInput();
    send("TB");
    std::string line;
    EXPECT_EQ(m_line.getStringLF(line), rs::EmptyLine);
    EXPECT_EQ(drain(), "\x03");              // the ETX after the LF
    m_server->setFault(sim::Fault::Silent);  // every axis
    for (int axis : {1, 2}) {
        select(axis);
        send("TB");
        send("EN");
        send("TB");
        EXPECT_TRUE(silent());
    }
    EXPECT_EQ(m_server->commands(2).back(), "TB");  // it still takes its commands
    EXPECT_TRUE(m_server->echo(2));
}

TEST_F(Faults, GarbageLongRepliesAndFloodsComeBeforeOrInsideTheReply)
{
    const std::string tp = std::string("P:+0000000000\r\n\x03");
    select(2);
    m_server->setFault(sim::Fault::Garbage, 2);
    send("TP");
    std::string got = drain();
    ASSERT_GT(got.size(), tp.size());
    EXPECT_EQ(got.substr(got.size() - 16), tp);
    const std::string junk = got.substr(0, got.size() - 16);
    for (char c : {'\0', '\xFF', '\n'})
        EXPECT_NE(junk.find(c), std::string::npos) << int(c);
    m_server->setFault(sim::Fault::Garbage, 0, false);

    m_server->setFault(sim::Fault::LongReply, 2);
    send("TY");
    got = drain();
    EXPECT_EQ(got.size(), 303u);
    EXPECT_EQ(got.substr(0, 13), "V:+0000006000");
    EXPECT_EQ(got.substr(300), "\r\n\x03");
    m_server->setFault(sim::Fault::LongReply, 2, false);

    m_server->setFault(sim::Fault::Flood, 2);
    send("TP");
    got = drain();
    EXPECT_GT(got.size(), 1200u + 16u);
    EXPECT_EQ(got.substr(got.size() - 16), tp);
    select(1);
    send("TP");
    EXPECT_EQ(drain(), tp);
}

TEST_F(Faults, BadListingLines)
{
    m_server->setFault(sim::Fault::BadListing, 1);
    select(1);
    send("MD4,MR10");
    m_line.clearInput();
    send("TM");
    std::vector<std::string> lines;
    std::string line;
    while (m_line.getStringCR(line) == rs::Ok)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"MC 00:MR+0000004", "MC 40:MR+0000002", "MC -5:MR+0000003",
                                               "MC 04:MR+0000010", "MC ?x:MR+0000001"}));
}

TEST_F(Faults, TheLineVanishesInTheMiddleOfAReply)
{
    // Paced, so that the half reply is on its way when the pty closes.
    m_line.close();
    m_server.reset();
    sim::Options o;
    o.axes = {1};
    start(o);
    select(1);
    echoOff();
    m_server->setFault(sim::Fault::Vanish);
    m_line.clearInput();
    send("TP");
    // Half of the record arrives, then the read fails: the far end hung up.
    std::string got;
    uint8_t b = 0, r;
    while ((r = m_line.getChar(b)) == rs::Ok)
        got += static_cast<char>(b);
    EXPECT_EQ(r, rs::GetCharRead);
    EXPECT_EQ(got, "P:+00000");
    EXPECT_TRUE(waitFor([&] { return m_server->vanished(); }, 500));
    EXPECT_FALSE(m_server->running());
    EXPECT_EQ(m_line.sendString("TP\r"), rs::SendStringWrite);
}

// --- pacing -------------------------------------------------------------------------

using Pacing = SimLine;

TEST_F(Pacing, RepliesGoOutAt9600BaudAfterATurnaround)
{
    sim::Options o;
    o.axes = {1};
    start(o);
    select(1);
    echoOff();
    constexpr double byte = 10.0 / 9600;
    // The scheduler can only make a reply late, never early: every trial must keep
    // to the line's pace, and the best of three shows the timing itself. The bytes are
    // read straight from the port with a wait far above the driver's 20 ms gap: a
    // simulator held off the CPU for a while makes a trial late, not short.
    auto timed = [&](const std::string &cmd, std::size_t count) {
        double best = 1e9;
        for (int trial = 0; trial < 3; ++trial) {
            m_line.clearInput();
            const auto t0 = Clock::now();
            send(cmd);
            EXPECT_EQ(readPort(count, 2000).size(), count) << cmd;
            const double took = secondsSince(t0);
            EXPECT_GE(took, 0.003 + static_cast<double>(count) * byte - 0.0005);
            best = std::min(best, took);
        }
        return best;
    };
    EXPECT_NEAR(timed("TP", 16), 0.003 + 16 * byte, 0.003);
    // A long listing keeps to its absolute deadlines: no drift over 500+ bytes.
    for (int n = 1; n <= 31; ++n)
        m_server->setMacro(1, n, "MR1000");
    const std::size_t total = 31 * 18;  // "MC nn:MR+0001000" CR LF
    EXPECT_NEAR(timed("TM", total), 0.003 + static_cast<double>(total) * byte, 0.003);
}

}  // namespace
}  // namespace simtest
