// Opening and closing the port over a real pty: result codes, driver boxes, exclusive
// use, line settings and what the port looks like after the driver lets it go; the port
// table; and the program line under the driver's old names.
#include "link/Line.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "support/DriverFixture.h"
#include "support/PortNamesGuard.h"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace veltra::test;

namespace {

// A descriptor that another program holds the way this program does: open and locked.
struct OtherHolder {
    explicit OtherHolder(const std::string &path) : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~OtherHolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool lock() const { return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0; }
    int fd;
};

bool exclusiveFlag(int ttyFd)
{
    int excl = -1;
    EXPECT_EQ(ioctl(ttyFd, TIOCGEXCL, &excl), 0);
    return excl != 0;
}

TEST_F(PortTest, PortNumberOutsideOneToSixIsRefusedWithoutABox)
{
    for (const int port : {0, 7, 255}) {
        SCOPED_TRACE(int(port));
        line.comOpen = 1;  // must stay as it was
        EXPECT_EQ(line.init(static_cast<uint8_t>(port), pty.slavePath()), rs::InitBadPort);
        EXPECT_EQ(line.comOpen, 1);
        EXPECT_EQ(line.portHandle(), -1);
    }
    EXPECT_TRUE(boxes.empty());
    // The pty was not touched: nobody holds it.
    EXPECT_TRUE(OtherHolder(pty.slavePath()).lock());
}

TEST_F(PortTest, OpenConfiguresTheLineAndReportsSuccess)
{
    EXPECT_EQ(line.init(1, pty.slavePath()), rs::Ok);
    EXPECT_EQ(line.comOpen, 1);
    EXPECT_GE(line.portHandle(), 0);
    EXPECT_TRUE(boxes.empty());

    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    EXPECT_EQ(cfgetispeed(&t), B9600);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(PortTest, CloseRestoresTheSettingsAndClearsTheExclusiveFlag)
{
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    before.c_lflag |= ICANON | ECHO;
    before.c_iflag |= ICRNL | IXON;
    cfsetispeed(&before, B19200);
    cfsetospeed(&before, B19200);
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &before), 0);

    ASSERT_EQ(line.init(1, pty.slavePath()), rs::Ok);
    EXPECT_TRUE(exclusiveFlag(pty.slave()));
    line.close();
    EXPECT_EQ(line.portHandle(), -1);
    EXPECT_EQ(line.comOpen, 0);
    // A TIOCEXCL left on the tty would turn away the next open by anyone but root.
    EXPECT_FALSE(exclusiveFlag(pty.slave()));

    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), B19200);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
    EXPECT_EQ(after.c_iflag & (ICRNL | IXON), tcflag_t(ICRNL | IXON));

    // And the port can be opened again.
    EXPECT_EQ(line.init(1, pty.slavePath()), rs::Ok);
}

TEST_F(PortTest, NonexistentDeviceFailsWithTheBox)
{
    EXPECT_EQ(line.init(3, "/dev/veltra-no-such-port"), rs::InitOpen);
    EXPECT_EQ(line.comOpen, 0);
    EXPECT_EQ(line.portHandle(), -1);
    EXPECT_EQ(boxes, std::vector<std::string>{"ERROR: invalid handle"});

    line.setBoxHook(nullptr);  // without a hook the box is dropped, the code stays
    EXPECT_EQ(line.init(3, "/dev/veltra-no-such-port"), rs::InitOpen);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(PortTest, PortHeldByAnotherProgramFailsEvenForRoot)
{
    OtherHolder other(pty.slavePath());
    ASSERT_TRUE(other.lock());
    EXPECT_EQ(line.init(1, pty.slavePath()), rs::InitOpen);
    EXPECT_EQ(line.comOpen, 0);
    EXPECT_EQ(line.portHandle(), -1);
    EXPECT_EQ(boxes, std::vector<std::string>{"ERROR: invalid handle"});
}

TEST_F(OpenPortTest, OpenPortKeepsOtherProgramsOut)
{
    EXPECT_FALSE(OtherHolder(pty.slavePath()).lock());
    EXPECT_TRUE(exclusiveFlag(pty.slave()));
    line.close();
    EXPECT_TRUE(OtherHolder(pty.slavePath()).lock());
}

TEST_F(PortTest, NonTerminalFailsReadingTheSettingsAndTheNextInitReleasesIt)
{
    char path[] = "/tmp/veltra-not-a-tty-XXXXXX";
    const int tmp = mkstemp(path);
    ASSERT_GE(tmp, 0);
    ::close(tmp);

    EXPECT_EQ(line.init(2, path), rs::InitGetState);
    EXPECT_EQ(line.comOpen, 0);
    EXPECT_GE(line.portHandle(), 0);  // held until released
    EXPECT_FALSE(OtherHolder(path).lock());

    // A second try replaces the held handle instead of tripping over it (90).
    EXPECT_EQ(line.init(2, path), rs::InitGetState);
    EXPECT_EQ(boxes, (std::vector<std::string>{"ERROR: GetCommState", "ERROR: GetCommState"}));

    // Moving on to a good port lets the failed one go.
    EXPECT_EQ(line.init(1, pty.slavePath()), rs::Ok);
    EXPECT_TRUE(OtherHolder(path).lock());
    unlink(path);
}

TEST_F(PortTest, FailedConfigurationHoldsThePortUntilClose)
{
    EXPECT_EQ(line.init(2, "/dev/null"), rs::InitGetState);
    EXPECT_FALSE(OtherHolder("/dev/null").lock());
    line.close();
    EXPECT_EQ(line.portHandle(), -1);
    EXPECT_TRUE(OtherHolder("/dev/null").lock());
}

TEST_F(PortTest, CloseTwiceClosesTheHandleOnce)
{
    ASSERT_EQ(line.init(1, pty.slavePath()), rs::Ok);
    line.close();
    // The freed descriptor number is likely handed out again; a second close of the
    // old handle would take this file away from its new owner.
    const int reused = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(reused, 0);
    line.comOpen = 1;
    line.close();
    EXPECT_EQ(line.comOpen, 0);
    EXPECT_NE(fcntl(reused, F_GETFD), -1);
    ::close(reused);
}

TEST_F(PortTest, SetBufferNeedsAPort)
{
    EXPECT_EQ(line.setBuffer(), rs::SetBufferFailed);
    EXPECT_EQ(boxes, std::vector<std::string>{"ERROR: setupcomm"});
    ASSERT_EQ(line.init(1, pty.slavePath()), rs::Ok);
    EXPECT_EQ(line.setBuffer(), rs::Ok);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST(PortNamesTable, IsFilledFromTheEnvironmentBeforeMain)
{
    // CTest runs this with VELTRA_COM3 set; any other run checks the same rule.
    for (int n = 1; n <= 6; ++n) {
        const char *env = std::getenv(("VELTRA_COM" + std::to_string(n)).c_str());
        EXPECT_EQ(PortNames[n], env ? std::string(env) : "/dev/ttyS" + std::to_string(n - 1)) << n;
    }
}

TEST(PortNamesTable, LoadPortNamesRereadsTheEnvironment)
{
    PortNamesGuard portNames;
    const char *env2 = std::getenv("VELTRA_COM2");
    const char *env5 = std::getenv("VELTRA_COM5");
    const bool had2 = env2 != nullptr, had5 = env5 != nullptr;
    const std::string keep2 = had2 ? env2 : "", keep5 = had5 ? env5 : "";

    setenv("VELTRA_COM2", "/tmp/veltra-sim-link", 1);
    unsetenv("VELTRA_COM5");
    PortNames[5] = "changed by a test";
    LoadPortNames();
    EXPECT_EQ(PortNames[2], "/tmp/veltra-sim-link");
    EXPECT_EQ(PortNames[5], "/dev/ttyS4");

    if (had2)
        setenv("VELTRA_COM2", keep2.c_str(), 1);
    else
        unsetenv("VELTRA_COM2");
    if (had5)
        setenv("VELTRA_COM5", keep5.c_str(), 1);
}

// The windows drive the program's one line through the driver's old names: RS_init(n)
// opens the device that PortNames[n] names on it, and ComOpen, ComPort and PortHandle
// are its fields. Every other test works on a line of its own; this one changes the
// program line and the port table, and puts both back however it ends.
TEST(ProgramLine, DriverNamesWorkOnTheProgramLineThroughThePortTable)
{
    PtyPair pty;
    struct PutBack {
        PortTable names = PortNames;
        ~PutBack()
        {
            RS_close();
            SetDriverBoxHook(nullptr);
            PortNames = names;
            ResetSharedState();
        }
    } putBack;
    std::vector<std::string> boxes;
    SetDriverBoxHook([&boxes](const std::string &text) { boxes.push_back(text); });

    for (const int port : {0, 7, 255}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(RS_init(static_cast<uint8_t>(port)), rs::InitBadPort);
        EXPECT_EQ(ComOpen, 0);
    }
    EXPECT_TRUE(boxes.empty());

    PortNames[1] = pty.slavePath();
    ASSERT_EQ(RS_init(1), rs::Ok);
    EXPECT_EQ(ComOpen, 1);
    EXPECT_EQ(ComPort, 1);
    EXPECT_GE(PortHandle, 0);
    EXPECT_EQ(ProgramLine().portHandle(), PortHandle);
    EXPECT_EQ(&ProgramLine().comOpen, &ComOpen);
    ASSERT_EQ(RS_setBuffer(), rs::Ok);

    ScriptedPeer peer(pty, {PeerStep::expect("TP\r"), PeerStep::send("P:+0000001234\r\n\x03")});
    ASSERT_EQ(RS_sendString("TP\r"), rs::Ok);
    std::string record;
    EXPECT_EQ(RS_getString(record, 16), rs::Ok);
    EXPECT_EQ(record, "P:+0000001234\r\n\x03");

    RS_close();
    EXPECT_EQ(ComOpen, 0);
    EXPECT_EQ(PortHandle, -1);

    PortNames[3] = "/dev/veltra-no-such-port";
    EXPECT_EQ(RS_init(3), rs::InitOpen);
    EXPECT_EQ(RS_lastOpenError(), OpenCause::NoSuchDevice);
    EXPECT_EQ(boxes, std::vector<std::string>{"ERROR: invalid handle"});
}

}  // namespace
