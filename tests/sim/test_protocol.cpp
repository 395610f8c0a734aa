// Selection, echo and the reply forms, over a pty through the serial driver.
#include <regex>

#include "SimFixture.h"

namespace simtest {
namespace {

using Protocol = SimLine;

TEST_F(Protocol, OnlyTheSelectedControllerAnswersAndAbsentAddressesStaySilent)
{
    start(fast({1, 3, 10, 16}));
    // Nothing is selected at power-up: nobody takes the line.
    send("TB");
    EXPECT_TRUE(silent());
    for (int axis = 1; axis <= 16; ++axis) {
        SCOPED_TRACE(axis);
        select(axis);
        const bool present = axis == 1 || axis == 3 || axis == 10 || axis == 16;
        if (present)
            echoOff();
        else
            send("EF");
        send("TB");
        if (present) {
            char expect[8];
            std::snprintf(expect, sizeof expect, "B:%04d", axis);
            std::string line;
            EXPECT_EQ(m_line.getStringLF(line), rs::Ok);
            EXPECT_EQ(line, expect);
            EXPECT_EQ(drain(), "\x03");  // what remains after the LF
        } else {
            EXPECT_TRUE(silent());
        }
    }
    // Each controller took exactly the lines sent while it was selected.
    EXPECT_EQ(m_server->commands(3), (std::vector<std::string>{"EF", "TB"}));
    EXPECT_EQ(m_server->commands(1), (std::vector<std::string>{"EF", "TB"}));
    // The probe as the start screen makes it: an absent axis is a read time-out.
    select(2);
    m_line.clearInput();
    send("TB");
    std::string line;
    EXPECT_EQ(m_line.getStringLF(line), rs::GetCharTimeout);
    EXPECT_EQ(line, "_");
}

TEST_F(Protocol, EchoIsOnAtPowerUpOffAfterEfOnAfterEnAndAfterRt)
{
    start(fast({1, 2}));
    select(2);
    send("TB");
    // Selection bytes are not echoed; the command bytes and their CR are.
    EXPECT_EQ(drain(), "TB\rB:0002\r\n\x03");
    send("EF");
    EXPECT_EQ(drain(), "EF\r");  // echoed as it arrived, before it took effect
    send("TB");
    EXPECT_EQ(drain(), "B:0002\r\n\x03");
    EXPECT_FALSE(m_server->echo(2));
    EXPECT_TRUE(m_server->echo(1));  // echo is per controller
    send("EN");
    EXPECT_EQ(drain(), "");
    send("TB");
    EXPECT_EQ(drain(), "TB\rB:0002\r\n\x03");
    send("EF");
    send("RT");
    EXPECT_EQ(drain(), "EF\r");
    send("TB");
    EXPECT_EQ(drain(), "TB\rB:0002\r\n\x03");
}

TEST_F(Protocol, EveryQueryAnswersInItsForm)
{
    start(fast({5}));
    select(5);
    echoOff();
    send("SV12345,SA67890,DP40,DI2,DD100,DL1500");
    send("SM 5000");  // a blank between mnemonic and number, as the translator may send
    send("MD3,MR100");
    send("TS");
    drain();
    struct Row {
        const char *cmd, *reply;
    } rows[] = {
        {"TB", "B:0005"},
        {"TY", "V:+0000012345"},
        {"TL", "A:+0000067890"},
        {"GP", "p:+0000000040"},
        {"GI", "i:+0000000002"},
        {"GD", "d:+0000000100"},
        {"GL", "L:+0000001500"},
        {"TT", "T:+0000000000"},
        {"TD", "D:+0000000000"},
        {"TE", "E:+0000000000"},
        {"TV", "R:+0000000000"},
        {"VE", "N:VELTRA-SIM 1.00"},
        // echo off, motor off, limits off and active high (bit 4)
        {"TS", "S:+0000000016"},
        // checksum: sum of the macro bytes "MR100" = 77+82+49+48+48
        {"CS", "C:+0000000304"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(query(r.cmd), r.reply) << r.cmd;
    EXPECT_TRUE(std::regex_match(query("TI"), std::regex(R"(I:\+\d{10})")));
    // TP and TF: exactly 16 bytes, letter first, ETX last.
    EXPECT_EQ(record("TP"), std::string("P:+0000000000\r\n\x03"));
    EXPECT_EQ(record("TF"), std::string("F:+0000000000\r\n\x03"));
    send("MN,MA-1234");
    sync();
    ASSERT_TRUE(waitFor([&] { return !m_server->moving(5) && m_server->followingError(5) == 0; }, 3000));
    EXPECT_EQ(record("TP"), std::string("P:-0000001234\r\n\x03"));
    EXPECT_EQ(query("TT"), "T:-0000001234");
    EXPECT_EQ(query("TS"), "S:+0000000017");  // motor on now
}

TEST_F(Protocol, CommasJoinCommandsAndUnknownOrMalformedCommandsAreIgnored)
{
    start(fast({1}));
    select(1);
    echoOff();
    for (const char *junk : {"QQ", "XX5", "", "S", "SV12x", "SVx", "7", "T P", "xx"}) {
        send(junk);
        EXPECT_TRUE(silent()) << junk;
    }
    sync();
    EXPECT_EQ(m_server->setting(1, "SV"), 6000);  // "SV12x" and "SVx" changed nothing
    EXPECT_EQ(query("QQ,SV7000,,TY"), "V:+0000007000");
    // Lower case is taken too; LF after the CR of a terminal is dropped.
    write("sa 2000\r\n");
    EXPECT_EQ(query("tl"), "A:+0000002000");
    // Numbers saturate at the controller's 32-bit range; speeds stay positive.
    send("SV99999999999999999999999,SA-5,DP-3");
    EXPECT_EQ(query("TY"), "V:+2147483647");
    EXPECT_EQ(query("TL"), "A:+0000000001");
    EXPECT_EQ(query("GP"), "p:+0000000000");
}

TEST_F(Protocol, JunkAndHugeLinesDoNotHurtTheSimulator)
{
    start(fast({1, 2}));
    std::string junk;
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245u + 12345u;
        junk += static_cast<char>(seed >> 16);
    }
    // Random bytes select random addresses, end lines, and carry NULs and 0xFF.
    write(junk);
    m_line.clearInput();
    select(1);
    write(std::string(100000, '9') + "\r");  // a 100 KB line
    write("SV" + std::string(5000, '7') + "\r");
    write(std::string(3000, '\0') + "\r");
    ASSERT_TRUE(m_server->waitReceived(m_sent, 10000));
    m_line.clearInput();
    select(1);
    send("EF");
    drain();
    EXPECT_EQ(query("TB"), "B:0001");
    EXPECT_TRUE(m_server->running());
    for (const std::string &l : m_server->commands(1))
        EXPECT_LE(l.size(), 255u);
    EXPECT_EQ(m_server->received().size(), m_sent);
}

}  // namespace
}  // namespace simtest
