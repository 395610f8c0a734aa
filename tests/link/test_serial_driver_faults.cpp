// Devices that misbehave at the open and on the line: a port made exclusive by another
// program without a lock, and a device that streams without ever ending its line.
#include "link/Line.h"
#include "support/DriverFixture.h"

#include <string>

#include <sys/ioctl.h>

using namespace veltra::test;
using namespace std::chrono_literals;

namespace {

bool exclusiveFlag(int ttyFd)
{
    int excl = -1;
    EXPECT_EQ(ioctl(ttyFd, TIOCGEXCL, &excl), 0);
    return excl != 0;
}

// A flag without a lock is what a holder that was killed leaves on a terminal kept open
// elsewhere: the lock is free, so nobody holds the port, and the flag does not refuse
// it (root's open gets past the flag; the kernel refuses everyone else's before us).
// The flag is ours from then on and goes with our close.
TEST_F(PortTest, LeftoverExclusiveFlagWithoutALockDoesNotRefuseThePort)
{
    ASSERT_EQ(ioctl(pty.slave(), TIOCEXCL), 0);
    if (geteuid() != 0)
        GTEST_SKIP() << "only root's open gets past the flag";
    ASSERT_EQ(line.init(1, pty.slavePath()), rs::Ok);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(exclusiveFlag(pty.slave()));
    line.close();
    EXPECT_FALSE(exclusiveFlag(pty.slave()));
}

struct StreamCase {
    const char *name;
    bool crReader;
    char filler;
};

class EndlessLine : public OpenPortTest, public ::testing::WithParamInterface<StreamCase>
{};

// A line that never ends fails after rs::MaxLineBytes bytes instead of holding the caller
// for as long as the device streams; what was queued of it is discarded, so the next
// line read gets the next line whole.
TEST_P(EndlessLine, FailsAfterTheCapAndDiscardsTheRest)
{
    const StreamCase c = GetParam();
    const std::string stream(rs::MaxLineBytes + 400, c.filler);
    ScriptedPeer peer(pty, {PeerStep::send(stream), PeerStep::send("OK\r\n", 300ms)});
    std::string text;
    const uint8_t r = c.crReader ? line.getStringCR(text) : line.getStringLF(text);
    EXPECT_EQ(r, rs::GetCharRead);
    const std::size_t kept = c.crReader ? rs::MaxLineBytes : rs::MaxReplyLine;
    EXPECT_EQ(text, std::string(kept, c.filler) + "_");

    std::string next;
    EXPECT_EQ(c.crReader ? line.getStringCR(next) : line.getStringLF(next), rs::Ok);
    EXPECT_EQ(next, "OK");
}

INSTANTIATE_TEST_SUITE_P(Readers, EndlessLine,
                         ::testing::Values(StreamCase{"LfReader", false, 'x'}, StreamCase{"CrReader", true, 'y'}),
                         [](const auto &param) { return std::string(param.param.name); });

}  // namespace
