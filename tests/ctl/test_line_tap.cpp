// What the driver tells a watcher of the line: every byte both ways through the tap
// (which adds nothing to the line), and why an open failed.
#include "link/Line.h"
#include "support/DriverFixture.h"

#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace veltra::test;
using namespace std::chrono_literals;

namespace {

using Seen = std::vector<std::pair<LineDirection, std::string>>;

// Runs of bytes in one direction, joined as the tap delivered them.
Seen joined(const Seen &chunks)
{
    Seen runs;
    for (const auto &[direction, bytes] : chunks) {
        if (!runs.empty() && runs.back().first == direction)
            runs.back().second += bytes;
        else
            runs.emplace_back(direction, bytes);
    }
    return runs;
}

class LineTapTest : public OpenPortTest
{
protected:
    void SetUp() override
    {
        OpenPortTest::SetUp();
        line.setTap([this](LineDirection d, std::string_view bytes) { seen.emplace_back(d, std::string(bytes)); });
    }
    Seen seen;
};

TEST_F(LineTapTest, SeesTheBytesBothWaysAndAddsNothing)
{
    ScriptedPeer peer(pty, {PeerStep::expect("\x01"
                                             "3TP\r"),
                            PeerStep::send("P:+0000001234\r\n\x03", 3ms), PeerStep::expect("TB\r"),
                            PeerStep::send("B:0004\r\n\x03", 3ms)});
    ASSERT_EQ(line.sendChar(0x01), rs::Ok);
    ASSERT_EQ(line.sendChar('3'), rs::Ok);
    ASSERT_EQ(line.sendString("TP\r"), rs::Ok);
    std::string record;
    ASSERT_EQ(line.getBuffer(record, 16), rs::Ok);
    ASSERT_EQ(line.sendString("TB\r"), rs::Ok);
    std::string text;
    ASSERT_EQ(line.getStringLF(text), rs::Ok);
    ASSERT_TRUE(peer.waitDone(2000ms));
    // The line reader takes the bytes one by one, so the ETX after the LF is still queued.
    line.clearInputWhenQuiet();

    EXPECT_EQ(peer.received(), "\x01"
                               "3TP\rTB\r");
    EXPECT_EQ(record, "P:+0000001234\r\n\x03");
    EXPECT_EQ(text, "B:0004");
    const Seen want = {{LineDirection::Sent, std::string("\x01") + "3TP\r"},
                       {LineDirection::Received, "P:+0000001234\r\n\x03"},
                       {LineDirection::Sent, "TB\r"},
                       {LineDirection::Received, "B:0004\r\n"},
                       {LineDirection::Discarded, "\x03"}};
    EXPECT_EQ(joined(seen), want);
}

TEST_F(LineTapTest, InputDiscardedUnreadIsSeenAsDiscarded)
{
    // Noise waiting before an exchange: the discard shows it to the tap, and it is gone.
    ScriptedPeer peer(pty, {PeerStep::send("\x03junk\r\n")});
    ASSERT_TRUE(peer.waitDone(2000ms));
    for (int i = 0; i < 200 && line.inQueue() < 7; ++i)
        WaitMs(1);
    ASSERT_EQ(line.inQueue(), 7u);
    line.clearInput();
    EXPECT_EQ(line.inQueue(), 0u);
    EXPECT_EQ(joined(seen), (Seen{{LineDirection::Discarded, "\x03junk\r\n"}}));

    // Nothing waiting: nothing seen.
    seen.clear();
    line.clearInput();
    EXPECT_TRUE(seen.empty());
}

TEST_F(LineTapTest, AnEmptyTapRemovesIt)
{
    line.setTap(nullptr);
    ASSERT_EQ(line.sendString("TP\r"), rs::Ok);
    EXPECT_TRUE(seen.empty());
}

class OpenCauseTest : public PortTest
{};

TEST_F(OpenCauseTest, NamesWhyThePortCannotBeOpened)
{
    // Held by another open of the same device that took the lock, as a second program does.
    const int holder = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(line.init(1, pty.slavePath()), rs::InitOpen);
    EXPECT_EQ(line.lastOpenError(), OpenCause::InUse);
    ::close(holder);

    ASSERT_EQ(line.init(1, pty.slavePath()), rs::Ok);
    EXPECT_EQ(line.lastOpenError(), OpenCause::None);
    line.close();

    EXPECT_EQ(line.init(2, "/dev/veltra-no-such-port"), rs::InitOpen);
    EXPECT_EQ(line.lastOpenError(), OpenCause::NoSuchDevice);

    // A loopback port nobody listens on.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len), 0);
    const std::string unanswered = "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    ::close(s);
    EXPECT_EQ(line.init(3, unanswered), rs::InitOpen);
    EXPECT_EQ(line.lastOpenError(), OpenCause::NetworkUnanswered);

    // The driver's own box and code are unchanged.
    EXPECT_EQ(boxes, (std::vector<std::string>(3, "ERROR: invalid handle")));
}

}  // namespace
