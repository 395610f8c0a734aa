// A second copy of the program on a port that is already in use: the driver in another
// process is refused with its box, whichever of the two locks (flock, the terminal's
// exclusive flag) the first holder used, also when the tests run as root (whose open
// ignores the exclusive flag). The first holder keeps working and keeps its lock.
#include "link/Line.h"
#include "support/DriverFixture.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace veltra::test;
using namespace std::chrono_literals;

namespace {

// What the second copy met: its result code and the driver boxes it showed.
struct Attempt {
    int result = -1;
    std::string boxes;
};

// The second copy: this test program started again with "--second-copy PATH". A new
// program and not a fork, so that it holds nothing of the first copy's port.
int secondCopy(const char *path)
{
    Line line;
    std::string boxes;
    line.setBoxHook([&boxes](const std::string &text) { boxes += text + "\n"; });
    const uint8_t r = line.init(1, path);
    std::printf("%d\n%s", r, boxes.c_str());
    std::fflush(stdout);
    line.close();
    return 0;
}

// Runs the second copy on the device at `path` and reports what it met.
Attempt openInAnotherProcess(const std::string &path)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl("/proc/self/exe", "test_exclusive_port", "--second-copy", path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string report;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        report.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Attempt a;
    const std::size_t nl = report.find('\n');
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || nl == std::string::npos)
        return a;
    a.result = std::stoi(report.substr(0, nl));
    a.boxes = report.substr(nl + 1);
    return a;
}

bool exclusiveFlag(int fd)
{
    int excl = 0;
    return ioctl(fd, TIOCGEXCL, &excl) == 0 && excl != 0;
}

// True when some open description of the port holds its flock.
bool portLocked(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;  // refused outright (TIOCEXCL for a user that is not root)
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return locked;
}

// The holder still talks over the line: a command goes out, a reply comes in.
void holderStillWorks(Line &line, PtyPair &pty)
{
    ASSERT_EQ(line.sendString("TB\r"), rs::Ok);
    std::string sent;
    ASSERT_TRUE(eventually([&] {
        char buf[8];
        const ssize_t n = read(pty.master(), buf, sizeof buf);
        if (n > 0)
            sent.append(buf, static_cast<std::size_t>(n));
        return sent.size() >= 3;
    }));
    EXPECT_EQ(sent, "TB\r");
    ASSERT_EQ(write(pty.master(), "B:0001\r\n\x03", 9), 9);
    std::string reply;
    EXPECT_EQ(line.getStringLF(reply), rs::Ok);
    EXPECT_EQ(reply, "B:0001");
}

}  // namespace

TEST_F(PortTest, SecondCopyIsRefusedWhileTheFirstHoldsThePort)
{
    ASSERT_EQ(line.init(1, pty.slavePath()), rs::Ok);
    const Attempt second = openInAnotherProcess(pty.slavePath());
    EXPECT_EQ(second.result, rs::InitOpen);
    EXPECT_EQ(second.boxes, "ERROR: invalid handle\n");

    // Both of the first copy's locks outlive the attempt, and its line works on.
    EXPECT_TRUE(exclusiveFlag(pty.slave()));
    EXPECT_TRUE(portLocked(pty.slavePath()));
    holderStillWorks(line, pty);
    EXPECT_EQ(openInAnotherProcess(pty.slavePath()).result, rs::InitOpen);

    // Once the first copy lets go, the port is free for the next.
    line.close();
    EXPECT_FALSE(exclusiveFlag(pty.slave()));
    EXPECT_EQ(openInAnotherProcess(pty.slavePath()).result, rs::Ok);
}

// Another program that locks with flock only: refused, and its lock is left alone.
TEST_F(PortTest, PortLockedByAnotherProgramWithFlockIsRefused)
{
    const int other = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    const Attempt a = openInAnotherProcess(pty.slavePath());
    EXPECT_EQ(a.result, rs::InitOpen);
    EXPECT_EQ(a.boxes, "ERROR: invalid handle\n");
    EXPECT_TRUE(portLocked(pty.slavePath()));
    EXPECT_FALSE(exclusiveFlag(pty.slave()));  // nothing of ours was left on the port
    close(other);
    EXPECT_EQ(openInAnotherProcess(pty.slavePath()).result, rs::Ok);
}

// A holder killed outright (SIGKILL) leaves the terminal's exclusive flag behind but
// not its lock: the next open takes the port (as root; the kernel turns away other
// users while the flag stays), and gives it back clean.
TEST_F(PortTest, FlagLeftByAKilledHolderDoesNotLockThePortOut)
{
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        if (line.init(1, pty.slavePath()) != rs::Ok)
            _exit(1);
        pause();
        _exit(0);
    }
    ASSERT_TRUE(eventually([&] { return exclusiveFlag(pty.slave()) && portLocked(pty.slavePath()); }));
    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_TRUE(exclusiveFlag(pty.slave()));
    if (geteuid() != 0)
        GTEST_SKIP() << "only root's open gets past the flag";
    const Attempt a = openInAnotherProcess(pty.slavePath());
    EXPECT_EQ(a.result, rs::Ok);
    EXPECT_EQ(a.boxes, "");
    EXPECT_FALSE(exclusiveFlag(pty.slave()));
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--second-copy") == 0)
        return secondCopy(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
