#include "link/SerialDriver.h"

#include "link/SharedState.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

PortTable portNamesFromEnvironment()
{
    PortTable names;
    for (int n = 1; n <= PortCount; ++n) {
        const std::string var = "VELTRA_COM" + std::to_string(n);
        const char *value = std::getenv(var.c_str());
        names[n] = value ? std::string(value) : "/dev/ttyS" + std::to_string(n - 1);
    }
    return names;
}

std::function<void()> pumpHook;
std::function<void(const std::string &)> boxHook;

// Settings the port had before we opened it, put back on close.
termios savedSettings{};
bool haveSavedSettings = false;
// TIOCEXCL was set by us (and so is ours to clear on close), not by another program.
bool weSetExclusive = false;

// Time of one byte on the line: 10 bits at 9600 baud.
constexpr nanoseconds ByteTime{1'041'667};
// Extra allowance on top of the line time before a write counts as stuck.
constexpr milliseconds WriteSlack{1000};

void driverBox(const char *text)
{
    if (boxHook)
        boxHook(text);
}

// A point on the monotonic clock; reads and writes wait on these, recomputing the
// time left on every pass so that signals and partial transfers cannot stretch a wait.
class Deadline
{
public:
    explicit Deadline(Clock::time_point at) : at_(at) {}
    static Deadline in(nanoseconds d) { return Deadline(Clock::now() + d); }

    bool passed() const { return Clock::now() >= at_; }
    timespec left() const
    {
        const auto ns = std::max<Clock::rep>(0, std::chrono::duration_cast<nanoseconds>(at_ - Clock::now()).count());
        return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    }

    friend Deadline earlier(const Deadline &a, const Deadline &b) { return a.at_ < b.at_ ? a : b; }

private:
    Clock::time_point at_;
};

enum class Wait { Ready, TimedOut, Failed };

// Waits on the deadline for one poll event. A hang-up or error also counts as ready (the
// following read or write shows what it means); `hungUp` tells the caller it was one.
Wait waitFor(int fd, short events, const Deadline &until, bool &hungUp)
{
    hungUp = false;
    for (;;) {
        if (until.passed())
            return Wait::TimedOut;
        pollfd p{fd, events, 0};
        const timespec left = until.left();
        const int r = ppoll(&p, 1, &left, nullptr);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return Wait::Failed;
        }
        if (r == 0)
            continue;  // the loop head decides whether time is really up
        if (p.revents & POLLNVAL)
            return Wait::Failed;
        hungUp = (p.revents & (POLLHUP | POLLERR)) != 0;
        return Wait::Ready;
    }
}

enum class Transfer { Done, Short, Failed };

// The result code of an operation: `failed` when the call failed, `incomplete` when
// fewer bytes than asked went through in time.
uint8_t resultOf(Transfer t, uint8_t failed, uint8_t incomplete)
{
    switch (t) {
    case Transfer::Failed: return failed;
    case Transfer::Short: return incomplete;
    case Transfer::Done: break;
    }
    return rs::Ok;
}

// Reads up to n bytes with the line's time-outs: the whole read may take 800 + 20 n ms,
// and once a byte has come it ends when the line stays silent for more than 20 ms.
Transfer readTimed(uint8_t *buf, std::size_t n, std::size_t &got)
{
    got = 0;
    const int fd = PortHandle;
    if (fd < 0)
        return Transfer::Failed;
    const Deadline total = Deadline::in(milliseconds(rs::TotalConstMs + rs::TotalPerByteMs * static_cast<long>(n)));
    Deadline gap = total;
    while (got < n) {
        bool hungUp = false;
        switch (waitFor(fd, POLLIN, earlier(total, gap), hungUp)) {
        case Wait::TimedOut: return Transfer::Short;
        case Wait::Failed: return Transfer::Failed;
        case Wait::Ready: break;
        }
        const ssize_t k = ::read(fd, buf + got, n - got);
        if (k > 0) {
            got += static_cast<std::size_t>(k);
            gap = Deadline::in(milliseconds(rs::InterByteMs));
            continue;
        }
        if (k < 0 && !hungUp && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;  // a spurious wake-up; the next poll blocks again
        // Ready but nothing to read: the device is gone (pty closed, adapter pulled),
        // and it stays ready for ever, so retrying would spin. This is a failed read.
        return Transfer::Failed;
    }
    return Transfer::Done;
}

// Writes all n bytes, waiting for room in the output queue as long as the bytes would
// need on the line plus a second. A tty never raises SIGPIPE, and the port is opened
// for reading too, so even a FIFO named as a port keeps a reader and cannot raise it.
Transfer writeAll(const uint8_t *buf, std::size_t n)
{
    const int fd = PortHandle;
    if (fd < 0)
        return Transfer::Failed;
    const Deadline until = Deadline::in(ByteTime * static_cast<long>(n) + WriteSlack);
    std::size_t sent = 0;
    bool hungUp = false;
    while (sent < n) {
        const ssize_t k = ::write(fd, buf + sent, n - sent);
        if (k > 0) {
            sent += static_cast<std::size_t>(k);
            continue;
        }
        if (hungUp || (k < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return Transfer::Failed;
        switch (waitFor(fd, POLLOUT, until, hungUp)) {
        case Wait::TimedOut: return Transfer::Short;
        case Wait::Failed: return Transfer::Failed;
        case Wait::Ready: break;
        }
    }
    return Transfer::Done;
}

// Gives the port back as we found it. TIOCEXCL stays on the tty after our descriptor
// is gone (a simulator keeps its own end open), so it is cleared explicitly; the settings
// are restored only after what we sent has left, so the last command is not garbled.
void releasePort()
{
    if (PortHandle < 0)
        return;
    if (haveSavedSettings)
        tcsetattr(PortHandle, TCSADRAIN, &savedSettings);
    if (weSetExclusive)
        ioctl(PortHandle, TIOCNXCL);
    ::close(PortHandle);  // also drops the flock
    PortHandle = -1;
    weSetExclusive = false;
    haveSavedSettings = false;
}

bool lineSettingsHold(const termios &want, const termios &have)
{
    // tcsetattr succeeds when any one change took, so check the ones that matter.
    return cfgetispeed(&have) == B9600 && cfgetospeed(&have) == B9600 &&
           (have.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS)) ==
               (want.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS)) &&
           (have.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (have.c_iflag & (IXON | IXOFF | ICRNL)) == 0;
}

// Counted read of min(count, MaxRead) bytes; dest takes the bytes up to the first NUL.
uint8_t getCounted(std::string &dest, uint16_t count)
{
    const std::size_t n = std::min<std::size_t>(count, rs::MaxRead);
    std::array<uint8_t, rs::MaxRead + 1> buf{};
    std::size_t got = 0;
    if (readTimed(buf.data(), n, got) == Transfer::Failed)
        return rs::GetBufferRead;
    const auto end = std::find(buf.begin(), buf.begin() + got, uint8_t{0});
    dest.assign(buf.begin(), end);
    return got == n ? rs::Ok : rs::GetBufferShort;
}

// The loop of both line readers: bytes in `skip` are dropped, `stop` ends the line, and
// a failed or timed-out byte ends it with "_". At most `keep` characters are kept; the
// rest of an over-long line is still consumed up to its end, but never more than
// rs::MaxLineBytes bytes: a device that streams without a line end would otherwise hold
// the caller for as long as it streams. Such a read fails and the input is discarded.
uint8_t getLine(std::string &text, uint8_t stop, uint8_t skip1, uint8_t skip2, std::size_t keep)
{
    text.clear();
    for (std::size_t taken = 0;; ++taken) {
        if (taken == rs::MaxLineBytes) {
            RS_clearInput();
            text += '_';
            return rs::GetCharRead;
        }
        uint8_t b = 0;
        const uint8_t r = RS_getChar(b);
        if (r != rs::Ok) {
            text += '_';
            return r;
        }
        if (b == skip1 || b == skip2)
            continue;
        if (b == stop)
            return rs::Ok;
        if (text.size() < keep)
            text += static_cast<char>(b);
    }
}

}  // namespace

PortTable PortNames = portNamesFromEnvironment();
int PortHandle = -1;

void LoadPortNames()
{
    PortNames = portNamesFromEnvironment();
}

uint8_t RS_init(uint8_t port)
{
    if (port == 0 || port > PortCount)
        return rs::InitBadPort;

    // A handle left from a failed configuration would keep the port reserved against
    // this very call; let it go first.
    if (PortHandle >= 0) {
        releasePort();
        ComOpen = 0;
    }

    const int fd = ::open(PortNames[port].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        driverBox("ERROR: invalid handle");
        return rs::InitOpen;
    }
    // TIOCEXCL keeps out other users' opens but not root's; the lock keeps out every
    // program that locks too, as every instance of this one does.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        driverBox("ERROR: invalid handle");
        return rs::InitOpen;
    }
    // A port that another program made exclusive without a lock is in use too: root's
    // open ignores TIOCEXCL, so ask for it. Only a flag we set is ours to clear later.
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive) {
        ::close(fd);
        driverBox("ERROR: invalid handle");
        return rs::InitOpen;
    }
    weSetExclusive = ioctl(fd, TIOCEXCL) == 0;  // fails only on a non-tty, which tcgetattr reports next
    PortHandle = fd;

    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        driverBox("ERROR: GetCommState");
        return rs::InitGetState;
    }
    savedSettings = settings;
    haveSavedSettings = true;

    // A raw 8-bit channel: no line editing, echo, CR/LF translation or flow control;
    // modem status lines ignored, receiver on. Reads time themselves, so VMIN/VTIME are 0.
    cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    termios applied{};
    if (tcsetattr(fd, TCSANOW, &settings) != 0 || tcgetattr(fd, &applied) != 0 ||
        !lineSettingsHold(settings, applied)) {
        driverBox("ERR: BuildCommDCB");
        return rs::InitSetState;
    }

    // The read time-outs (20 ms between bytes, 800 + 20 n ms in all) are not port
    // settings here: readTimed applies them on every read, so there is nothing to set.

    ComOpen = 1;
    return rs::Ok;
}

uint8_t RS_setBuffer()
{
    // Linux sizes its tty queues itself; the request can only fail for want of a port.
    if (PortHandle < 0) {
        driverBox("ERROR: setupcomm");
        return rs::SetBufferFailed;
    }
    return rs::Ok;
}

uint8_t RS_getChar(uint8_t &b)
{
    uint8_t byte = 0;
    std::size_t got = 0;
    const uint8_t r = resultOf(readTimed(&byte, 1, got), rs::GetCharRead, rs::GetCharTimeout);
    if (r == rs::Ok)
        b = byte;
    return r;
}

uint8_t RS_getBuffer(std::string &dest, uint16_t count)
{
    return getCounted(dest, count);
}

uint8_t RS_getString(std::string &out, uint16_t count)
{
    return getCounted(out, count);
}

uint8_t RS_getStringLF(std::string &dest)
{
    const uint8_t r = getLine(dest, '\n', '\x03', '\r', rs::MaxReplyLine);
    return dest.empty() ? rs::EmptyLine : r;
}

uint8_t RS_getStringCR(std::string &out)
{
    const uint8_t r = getLine(out, '\r', '\x03', '\n', std::string::npos);
    return out.empty() || out == "_" ? rs::EmptyLine : r;
}

uint8_t RS_sendChar(uint8_t b)
{
    return resultOf(writeAll(&b, 1), rs::SendCharWrite, rs::SendCharCount);
}

uint8_t RS_sendString(const std::string &s)
{
    if (s.empty())
        return rs::Ok;
    return resultOf(writeAll(reinterpret_cast<const uint8_t *>(s.data()), s.size()), rs::SendStringWrite,
                    rs::SendStringCount);
}

uint32_t RS_inQueue()
{
    int waiting = 0;
    if (PortHandle < 0 || ioctl(PortHandle, FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    return static_cast<uint32_t>(waiting);
}

void RS_clearInput()
{
    if (PortHandle >= 0)
        tcflush(PortHandle, TCIFLUSH);
}

void RS_close()
{
    releasePort();
    ComOpen = 0;
}

void WaitMs(int32_t ms)
{
    if (ms <= 0)
        return;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000;
    if (until.tv_nsec >= 1'000'000'000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1'000'000'000;
    }
    // Sleeping to an absolute time makes a signal's interruption cost nothing extra.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void WaitMsPumping(int32_t ms)
{
    constexpr milliseconds Slice{5};
    const Deadline until = Deadline::in(milliseconds(std::max<int32_t>(ms, 0)));
    for (;;) {
        if (pumpHook)
            pumpHook();
        if (until.passed())
            return;
        const Deadline slice = earlier(until, Deadline::in(Slice));
        const timespec left = slice.left();
        nanosleep(&left, nullptr);
    }
}

void SetPumpHook(std::function<void()> pump)
{
    pumpHook = std::move(pump);
}

void SetDriverBoxHook(std::function<void(const std::string &text)> box)
{
    boxHook = std::move(box);
}
