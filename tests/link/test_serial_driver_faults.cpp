// Devices that misbehave at the open and on the line: a port made exclusive by another
// program without a lock, and a device that streams without ever ending its line.
#include "link/Line.h"
#include "link/LinkErrorText.h"
#include "support/DriverFixture.h"

#include <cstdio>
#include <string>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
// elsewhere: nobody but the line's far end (here the fixture, which holds the master)
// holds the port, and the flag does not refuse it (root's open gets past the flag; the
// kernel refuses everyone else's before us). The flag is ours from then on and goes with
// our close.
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

// A terminal program that does not lock: it opens the terminal, sets only TIOCEXCL and
// stays, a separate process.
class FlagOnlyHolder
{
public:
    explicit FlagOnlyHolder(const std::string &path)
    {
        // It closes what it inherits: the pty's master would make it the line's far end.
        const std::string script = "import fcntl, os, sys, termios, time\n"
                                   "os.closerange(3, 4096)\n"
                                   "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                                   "fcntl.ioctl(fd, termios.TIOCEXCL)\n"
                                   "print(os.getpid(), flush=True)\n"
                                   "time.sleep(60)\n";
        const std::string command = "exec python3 -c \"" + script + "\" " + path;
        m_out = popen(command.c_str(), "r");
        m_ok = m_out && std::fscanf(m_out, "%d", &m_pid) == 1;
    }
    ~FlagOnlyHolder() { end(); }
    FlagOnlyHolder(const FlagOnlyHolder &) = delete;
    FlagOnlyHolder &operator=(const FlagOnlyHolder &) = delete;
    bool ok() const { return m_ok && m_pid > 0; }
    int pid() const { return m_pid; }
    // Killed, as a holder that crashed: its flag stays on the terminal.
    void end()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        if (m_out)
            pclose(m_out);
        m_out = nullptr;
        m_pid = -1;
    }

private:
    std::FILE *m_out = nullptr;
    int m_pid = -1;
    bool m_ok = false;
};

// A live program that set only the flag holds the port, for root too: the open is
// refused and names it. Once it is killed the flag it left is taken over (root).
TEST_F(PortTest, ALiveHolderThatSetOnlyTheExclusiveFlagRefusesTheOpen)
{
    FlagOnlyHolder holder(pty.slavePath());
    ASSERT_TRUE(holder.ok());
    EXPECT_EQ(line.init(1, pty.slavePath()), rs::InitOpen);
    EXPECT_EQ(line.lastOpenError(), OpenCause::InUse);
    EXPECT_EQ(line.lastOpenHolders(), "pid " + std::to_string(holder.pid()) + " (python3)");
    EXPECT_EQ(OpenFailureCause(rs::InitOpen, line.lastOpenError(), line.lastOpenHolders()),
              "in use by another program (pid " + std::to_string(holder.pid()) +
                  " (python3)); close the program that holds it");

    holder.end();
    EXPECT_TRUE(exclusiveFlag(pty.slave()));
    if (geteuid() == 0) {
        ASSERT_EQ(line.init(1, pty.slavePath()), rs::Ok);
        line.close();
        EXPECT_FALSE(exclusiveFlag(pty.slave()));
    }
}

// What a user who is not root hears of a flag left by a holder that is gone: the flag,
// and how to clear it. Root tries it as nobody.
TEST_F(PortTest, AFlagLeftByAKilledHolderIsSaidToAUserWhoIsNotRoot)
{
    {
        FlagOnlyHolder holder(pty.slavePath());
        ASSERT_TRUE(holder.ok());
    }
    ASSERT_TRUE(exclusiveFlag(pty.slave()));
    ASSERT_EQ(fchmod(pty.slave(), 0666), 0);
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
            _exit(2);
        Line other;
        const uint8_t r = other.init(1, pty.slavePath());
        const std::string said = std::to_string(static_cast<int>(other.lastOpenError())) + "\n" +
                                 OpenFailureCause(r, other.lastOpenError(), other.lastOpenHolders(), pty.slavePath());
        (void)!write(result[1], said.data(), said.size());
        _exit(r == rs::InitOpen ? 0 : 1);
    }
    ::close(result[1]);
    std::string said;
    char chunk[256];
    for (ssize_t n; (n = read(result[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, static_cast<std::size_t>(n));
    ::close(result[0]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_EQ(said, std::to_string(static_cast<int>(OpenCause::ExclusiveFlagLeft)) +
                        "\nin use: no other program of this user holds it, but its exclusive-use flag (TIOCEXCL), left "
                        "set by a program that ended, keeps it closed to all but root; clear the flag as root (sudo "
                        "python3 -c 'import fcntl, os, termios; fcntl.ioctl(os.open(\"" +
                        pty.slavePath() +
                        "\", os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK), termios.TIOCNXCL)') or restart the program at "
                        "the port's far end");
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
