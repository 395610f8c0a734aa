// A local serial device (or a pty standing in for one), opened exclusively, 9600 8N1 raw.
#include "link/PortHolders.h"
#include "link/Transport.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace transport {

namespace {

bool lineSettingsHold(const termios &want, const termios &have)
{
    // tcsetattr succeeds when any one change took, so check the ones that matter.
    return cfgetispeed(&have) == B9600 && cfgetospeed(&have) == B9600 &&
           (have.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS)) ==
               (want.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS)) &&
           (have.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (have.c_iflag & (IXON | IXOFF | ICRNL)) == 0;
}

class TtyTransport final : public Transport
{
public:
    explicit TtyTransport(std::string path) : m_path(std::move(path)) {}
    ~TtyTransport() override { release(); }
    TtyTransport(const TtyTransport &) = delete;
    TtyTransport &operator=(const TtyTransport &) = delete;

    OpenResult open() override;
    int openError() const override { return m_openError; }
    std::string openHolders() const override { return m_holders; }
    bool exclusiveFlagLeft() const override { return m_flagLeft; }
    Wait waitReadable(const Deadline &until) override { return waitFor(POLLIN, until); }
    long readSome(uint8_t *buf, std::size_t n) override;
    Wait waitWritable(const Deadline &until) override { return waitFor(POLLOUT, until); }
    long writeSome(const uint8_t *buf, std::size_t n) override;
    uint32_t inQueue() override;
    void clearInput() override { tcflush(m_fd, TCIFLUSH); }
    int handle() const override { return m_fd; }

private:
    Wait waitFor(short events, const Deadline &until);
    void release();
    bool refusedByExclusiveFlag(int fd);
    void noteRefusedOpen();

    std::string m_path;
    int m_fd = -1;
    // Settings the port had before we opened it, put back on close.
    termios m_saved{};
    bool m_haveSaved = false;
    // TIOCEXCL was set by us (and so is ours to clear on close).
    bool m_weSetExclusive = false;
    // The last wait ended on a hang-up or error rather than on data or room.
    bool m_hungUp = false;
    // Why open() failed (an errno value), who holds the port ("pid 4242 (picocom)") and
    // whether what keeps it closed is a flag left by a holder that is gone.
    int m_openError = 0;
    std::string m_holders;
    bool m_flagLeft = false;
};

OpenResult TtyTransport::open()
{
    const int fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    m_holders.clear();
    m_flagLeft = false;
    if (fd < 0) {
        m_openError = errno;  // EBUSY here too when TIOCEXCL is set and we are not root
        if (m_openError == EBUSY)
            noteRefusedOpen();
        return OpenResult::OpenFailed;
    }
    // Exclusivity rests on the lock: every holder of the port (every instance of this
    // program, veltractl, the Python module) takes it, and it dies with its process,
    // however that ends. TIOCEXCL keeps out the programs that do not lock.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_openError = errno == EWOULDBLOCK ? EBUSY : errno;
        if (struct stat st{}; m_openError == EBUSY && fstat(fd, &st) == 0)
            m_holders = HoldersOf(st.st_rdev).names;
        ::close(fd);
        return OpenResult::OpenFailed;
    }
    if (refusedByExclusiveFlag(fd)) {
        m_openError = EBUSY;
        ::close(fd);
        return OpenResult::OpenFailed;
    }
    m_weSetExclusive = ioctl(fd, TIOCEXCL) == 0;  // fails only on a non-tty, which tcgetattr reports next
    m_fd = fd;

    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return OpenResult::GetStateFailed;
    m_saved = settings;
    m_haveSaved = true;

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
    if (tcsetattr(fd, TCSANOW, &settings) != 0 || tcgetattr(fd, &applied) != 0 || !lineSettingsHold(settings, applied))
        return OpenResult::SetStateFailed;
    return OpenResult::Ok;
}

// Root's open gets past TIOCEXCL, so with the lock free the flag is the only sign of a
// program that holds the port without locking it (a terminal program). A set flag is a
// leftover only on a pty whose slave nobody but its own far end holds open (the far end
// keeps the terminal, and the flag with it, alive after a holder that was killed); then
// it is taken over as our own and cleared when we close. On a real serial device the
// flag goes with the last descriptor, so a set flag always means a live holder.
bool TtyTransport::refusedByExclusiveFlag(int fd)
{
    int exclusive = 0;
    struct stat st {};
    if (ioctl(fd, TIOCGEXCL, &exclusive) != 0 || !exclusive || fstat(fd, &st) != 0)
        return false;
    const TerminalHolders holders = HoldersOf(st.st_rdev);
    m_holders = holders.names;
    return !holders.pty || !holders.names.empty();
}

// The kernel refused the open (EBUSY): the flag is set and we are not root. Names the
// holders this user may see; none on a pty means a flag left by a holder that is gone.
void TtyTransport::noteRefusedOpen()
{
    struct stat st {};
    if (stat(m_path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return;
    const TerminalHolders holders = HoldersOf(st.st_rdev);
    m_holders = holders.names;
    m_flagLeft = holders.pty && holders.names.empty();
}

// Waits on the deadline for one poll event. A hang-up or error also counts as ready:
// the following read or write shows what it means.
Wait TtyTransport::waitFor(short events, const Deadline &until)
{
    m_hungUp = false;
    for (;;) {
        if (until.passed())
            return Wait::TimedOut;
        pollfd p{m_fd, events, 0};
        const timespec left = until.leftTimespec();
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
        m_hungUp = (p.revents & (POLLHUP | POLLERR)) != 0;
        return Wait::Ready;
    }
}

long TtyTransport::readSome(uint8_t *buf, std::size_t n)
{
    const bool hungUp = std::exchange(m_hungUp, false);
    const ssize_t k = ::read(m_fd, buf, n);
    if (k > 0)
        return static_cast<long>(k);
    if (k < 0 && !hungUp && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;  // a spurious wake-up; the next poll blocks again
    // Ready but nothing to read: the device is gone (pty closed, adapter pulled), and
    // it stays ready for ever, so retrying would spin. This is a failed read.
    return -1;
}

// A tty never raises SIGPIPE, and the port is opened for reading too, so even a FIFO
// named as a port keeps a reader and cannot raise it.
long TtyTransport::writeSome(const uint8_t *buf, std::size_t n)
{
    const bool hungUp = std::exchange(m_hungUp, false);
    const ssize_t k = ::write(m_fd, buf, n);
    if (k > 0)
        return static_cast<long>(k);
    if (!hungUp && (k == 0 || errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    return -1;
}

uint32_t TtyTransport::inQueue()
{
    int waiting = 0;
    if (ioctl(m_fd, FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    return static_cast<uint32_t>(waiting);
}

// Gives the port back as we found it. TIOCEXCL stays on the tty after our descriptor
// is gone (a simulator keeps its own end open), so it is cleared explicitly; the settings
// are restored only after what we sent has left, so the last command is not garbled.
void TtyTransport::release()
{
    if (m_fd < 0)
        return;
    if (m_haveSaved)
        tcsetattr(m_fd, TCSADRAIN, &m_saved);
    if (m_weSetExclusive)
        ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);  // also drops the flock
    m_fd = -1;
}

}  // namespace

std::unique_ptr<Transport> MakeTtyTransport(const std::string &path)
{
    return std::make_unique<TtyTransport>(path);
}

}  // namespace transport
