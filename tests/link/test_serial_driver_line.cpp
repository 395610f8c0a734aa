// Writing, the receive queue, and a line that fails: closed port, vanished device,
// stopped output.
#include "link/Line.h"
#include "support/DriverFixture.h"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace veltra::test;

namespace {

TEST_F(OpenPortTest, PeerReceivesExactlyWhatWasSent)
{
    // Every byte value, CR, LF, XON/XOFF and NUL among them, in a string longer than
    // the 255 characters a single send once allowed: a raw line passes all of them.
    std::string all;
    for (int i = 0; i < 600; ++i)
        all += static_cast<char>((i * 7) % 256);
    ScriptedPeer peer(pty, {});

    EXPECT_EQ(line.sendChar(0x01), rs::Ok);
    EXPECT_EQ(line.sendChar('3'), rs::Ok);
    EXPECT_EQ(line.sendString(""), rs::Ok);  // writes nothing
    EXPECT_EQ(line.sendString("TP\r"), rs::Ok);
    EXPECT_EQ(line.sendString(all), rs::Ok);
    EXPECT_EQ(line.sendChar('\r'), rs::Ok);

    const std::string expected = std::string("\x01"
                                             "3TP\r") +
                                 all + "\r";
    EXPECT_TRUE(peer.waitReceived(expected.size(), 2s));
    EXPECT_EQ(peer.received(), expected);
}

TEST_F(OpenPortTest, InQueueCountsWaitingBytesAndClearInputDropsThem)
{
    ScriptedPeer peer(pty, {PeerStep::send("stale"), PeerStep::expect("TP\r"), PeerStep::send("P")});
    EXPECT_TRUE(eventually([this] { return line.inQueue() == 5; })) << line.inQueue();
    line.clearInput();
    EXPECT_EQ(line.inQueue(), 0u);
    ASSERT_EQ(line.sendString("TP\r"), rs::Ok);
    uint8_t b = 0;
    EXPECT_EQ(line.getChar(b), rs::Ok);
    EXPECT_EQ(b, 'P');
}

// The echo of a command (and an ETX behind a reply's line end) come after the send has
// returned: discarding the queue when the line has fallen quiet takes them too, so that
// the next reply is read from its start.
TEST_F(OpenPortTest, ClearInputWhenQuietTakesTheBytesStillOnTheirWay)
{
    ScriptedPeer peer(pty, {PeerStep::expect("EF\r"), PeerStep::paced("EF\r\x03", ByteTime9600, 3ms),
                            PeerStep::expect("TB\r"), PeerStep::send("OK\r\n")});
    ASSERT_EQ(line.sendString("EF\r"), rs::Ok);
    line.clearInputWhenQuiet();
    ASSERT_EQ(line.sendString("TB\r"), rs::Ok);
    std::string reply;
    EXPECT_EQ(line.getStringLF(reply), rs::Ok);
    EXPECT_EQ(reply, "OK");
}

// A device that never falls quiet does not hold the caller: the queue is discarded as
// it stands once the wait's cap is up.
TEST_F(OpenPortTest, ClearInputWhenQuietGivesUpOnALineThatNeverFallsQuiet)
{
    ScriptedPeer peer(pty, {PeerStep::paced(std::string(2000, 'x'), 1ms)});
    EXPECT_TRUE(eventually([this] { return line.inQueue() > 0; }));
    const auto start = Clock::now();
    line.clearInputWhenQuiet();
    const double took = msSince(start);
    EXPECT_GE(took, rs::QuietWaitMaxMs);
    EXPECT_LE(took, rs::QuietWaitMaxMs + 20.0 + TimerSlackMs);
}

TEST_F(PortTest, EveryOperationOnAClosedPortFailsAtOnce)
{
    const auto start = Clock::now();
    uint8_t b = 'q';
    EXPECT_EQ(line.getChar(b), rs::GetCharRead);
    EXPECT_EQ(b, 'q');
    std::string dest = "kept";
    EXPECT_EQ(line.getBuffer(dest, 16), rs::GetBufferRead);
    EXPECT_EQ(dest, "kept");
    EXPECT_EQ(line.getStringLF(dest), rs::GetCharRead);
    EXPECT_EQ(dest, "_");
    EXPECT_EQ(line.getStringCR(dest), rs::EmptyLine);
    EXPECT_EQ(dest, "_");
    EXPECT_EQ(line.sendChar('x'), rs::SendCharWrite);
    EXPECT_EQ(line.sendString("TP\r"), rs::SendStringWrite);
    EXPECT_EQ(line.inQueue(), 0u);
    line.clearInput();
    EXPECT_LT(msSince(start), TimerSlackMs);
    EXPECT_TRUE(boxes.empty());
}

// The far end closes while a line is being read: on a pty slave Linux reports POLLHUP
// with POLLIN for ever, read() returns 0 and the unread bytes are gone.
TEST_F(OpenPortTest, VanishingLineEndsTheReadAtOnceWithoutSpinning)
{
    ScriptedPeer peer(pty, {PeerStep::send("ab"), PeerStep::vanish(50ms)});
    const double cpuBefore = processCpuMs();
    std::string text;
    EXPECT_EQ(line.getStringLF(text), rs::GetCharRead);
    const auto end = Clock::now();
    EXPECT_EQ(text, "ab_");
    ASSERT_TRUE(peer.waitDone(1s));
    EXPECT_LT(msBetween(peer.finishedAt(1), end), 10.0);

    // The line stays dead; each operation reports it and none waits or spins.
    const auto start = Clock::now();
    for (int i = 0; i < 20; ++i) {
        uint8_t b = 0;
        EXPECT_EQ(line.getChar(b), rs::GetCharRead);
        std::string dest = "kept";
        EXPECT_EQ(line.getBuffer(dest, 16), rs::GetBufferRead);
        EXPECT_EQ(dest, "kept");
        EXPECT_EQ(line.getStringCR(dest), rs::EmptyLine);
    }
    EXPECT_EQ(line.sendChar('x'), rs::SendCharWrite);  // EIO, and no SIGPIPE ends the test
    EXPECT_EQ(line.sendString("TP\r"), rs::SendStringWrite);
    EXPECT_EQ(line.inQueue(), 0u);
    line.clearInput();
    EXPECT_LT(msSince(start), 20.0);
    EXPECT_LT(processCpuMs() - cpuBefore, 30.0);

    line.close();
    EXPECT_EQ(line.portHandle(), -1);
    EXPECT_EQ(line.init(1, pty.slavePath()), rs::InitOpen);  // the device node went with the line
}

TEST_F(OpenPortTest, VanishingLineFailsACountedReadAndKeepsDest)
{
    // The line goes while the read still waits for its record (well within its
    // 1120 ms budget, and with no 20 ms gap running that a loaded machine could let
    // expire first).
    ScriptedPeer peer(pty, {PeerStep::vanish(50ms)});
    std::string dest = "kept";
    EXPECT_EQ(line.getBuffer(dest, 16), rs::GetBufferRead);
    EXPECT_EQ(dest, "kept");
    ASSERT_TRUE(peer.waitDone(1s));
    EXPECT_LT(msSince(peer.finishedAt(0)), 25.0);  // at once, not at the end of the budget
}

// The other form a vanished device takes: read() fails with EIO once the bytes that did
// arrive are taken. A pty master shows it when the slave side closes, so the driver opens
// a fresh master here and a peer on the slave side plays the device.
TEST_F(PortTest, LineFailingWithEioEndsTheReadAtOnce)
{
    ASSERT_EQ(line.init(4, "/dev/ptmx"), rs::Ok);
    ASSERT_EQ(unlockpt(line.portHandle()), 0);
    char name[128] = {};
    ASSERT_EQ(ptsname_r(line.portHandle(), name, sizeof name), 0);
    int far = ::open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(far, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(far, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(far, TCSANOW, &raw), 0);

    ScriptedPeer peer(far,
                      [&far] {
                          ::close(far);
                          far = -1;
                      },
                      {PeerStep::send("cd"), PeerStep::vanish(50ms)});
    const double cpuBefore = processCpuMs();
    std::string text;
    EXPECT_EQ(line.getStringLF(text), rs::GetCharRead);
    const auto end = Clock::now();
    EXPECT_EQ(text, "cd_");
    ASSERT_TRUE(peer.waitDone(1s));
    EXPECT_LT(msBetween(peer.finishedAt(1), end), 10.0);
    std::string dest = "kept";
    EXPECT_EQ(line.getBuffer(dest, 16), rs::GetBufferRead);
    EXPECT_EQ(dest, "kept");
    EXPECT_LT(processCpuMs() - cpuBefore, 30.0);
}

// Output held up (as by flow control on a real line): a send gives up after the line
// time of its bytes plus a second, and the line carries on once output resumes.
TEST_F(OpenPortTest, StoppedOutputEndsASendAfterItsDeadline)
{
    ScriptedPeer peer(pty, {});
    ASSERT_EQ(tcflow(pty.slave(), TCOOFF), 0);

    auto start = Clock::now();
    EXPECT_EQ(line.sendChar('x'), rs::SendCharCount);
    double took = msSince(start);
    EXPECT_GE(took, 1001.0);
    EXPECT_LE(took, 1001.0 + TimerSlackMs);

    start = Clock::now();
    EXPECT_EQ(line.sendString("TP\r"), rs::SendStringCount);
    took = msSince(start);
    EXPECT_GE(took, 1003.0);
    EXPECT_LE(took, 1003.0 + TimerSlackMs);

    ASSERT_EQ(tcflow(pty.slave(), TCOON), 0);
    EXPECT_EQ(line.sendString("AB\r"), rs::Ok);
    EXPECT_TRUE(peer.waitReceived(3, 1s));
    EXPECT_EQ(peer.received(), "AB\r");
}

}  // namespace
