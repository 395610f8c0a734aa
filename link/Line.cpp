#include "link/Line.h"

#include "link/LinkWindows.h"
#include "link/Transport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using transport::Deadline;
using transport::Wait;

OpenCause causeOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return OpenCause::PermissionDenied;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR: return OpenCause::NoSuchDevice;
    case EBUSY: return OpenCause::InUse;
    default: return OpenCause::Unknown;
    }
}

// Time of one byte on the line: 10 bits at 9600 baud.
constexpr nanoseconds ByteTime{1'041'667};
// Extra allowance on top of the line time before a write counts as stuck.
constexpr milliseconds WriteSlack{1000};
// Longest pause in which a read lets the rest of a reply gather (see readTimed); below
// the 20 ms gap, so that a reply still streaming is never taken for a silent line.
constexpr nanoseconds GatherMax{16'000'000};
// At most this much waiting input is read for the tap before a discard; the rest goes unread.
constexpr std::size_t DiscardShownMaxBytes = 64 * 1024;

}  // namespace

Line::Line() : m_replyTimeoutMs(rs::TotalConstMs), m_windows(&NoLinkWindows()) {}

Line::~Line() = default;

void Line::resetAddressing()
{
    comOpen = 0;
    busy = 0;
    comPort = 0;
    networkMode = 0;
    stagePreset = 0;
    activeAxis = 0;
    lastActiveAxis = 1;
    axisConnected.fill(0);
    holderName = {};
    pollPauses = 0;
    unansweredSent = false;
}

void Line::installWindows(LinkWindows *windows)
{
    m_windows = windows ? windows : &NoLinkWindows();
}

void Line::tap(LineDirection direction, const uint8_t *bytes, long n)
{
    if (m_tap && n > 0)
        m_tap(direction, std::string_view(reinterpret_cast<const char *>(bytes), static_cast<std::size_t>(n)));
}

void Line::box(const char *text)
{
    if (m_box)
        m_box(text);
}

// The result code of an operation: `failed` when the call failed, `incomplete` when
// fewer bytes than asked went through in time.
uint8_t Line::resultOf(Transfer t, uint8_t failed, uint8_t incomplete)
{
    switch (t) {
    case Transfer::Failed: return failed;
    case Transfer::Short: return incomplete;
    case Transfer::Done: break;
    }
    return rs::Ok;
}

// Reads up to n bytes with the line's time-outs: the whole read may take 800 + 20 n ms,
// and once a byte has come it ends when the line stays silent for more than 20 ms
// (counted from the last read that brought bytes).
Line::Transfer Line::readTimed(uint8_t *buf, std::size_t n, std::size_t &got)
{
    got = 0;
    if (!m_transport)
        return Transfer::Failed;
    transport::Transport &line = *m_transport;
    const Deadline total = Deadline::in(milliseconds(m_replyTimeoutMs + rs::TotalPerByteMs * static_cast<long>(n)));
    Deadline gap = total;
    // A reply of several bytes to what was just written (nothing else waiting) cannot be
    // whole before the written bytes have left and its own bytes have come: sleep until
    // then rather than wake for its first byte and again to let the rest gather (one
    // wake-up less per reply). Never past the moment its last byte can come, so the read
    // still ends with its last byte; and a reply that stops early is seen to have
    // stopped at most GatherMax late, as below.
    if (n > 2 && line.inQueue() == 0) {
        const Deadline whole(
            std::min(m_lineFreeAt + ByteTime * static_cast<long>(n), m_lineFreeAt + ByteTime + GatherMax));
        if (!whole.passed()) {
            const timespec pause = earlier(whole, total).leftTimespec();
            nanosleep(&pause, nullptr);
        }
    }
    while (got < n) {
        switch (line.waitReadable(earlier(total, gap))) {
        case Wait::TimedOut: return Transfer::Short;
        case Wait::Failed: return Transfer::Failed;
        case Wait::Ready: break;
        }
        const long k = line.readSome(buf + got, n - got);
        if (k < 0)
            return Transfer::Failed;  // the device or the connection is gone
        if (k > 0) {
            tap(LineDirection::Received, buf + got, k);
            got += static_cast<std::size_t>(k);
            gap = Deadline::in(milliseconds(rs::InterByteMs));
            // The rest of the reply comes at the line's pace, a byte a millisecond. Rather
            // than wake for every byte, let all but the last gather, then wait for the last
            // on the line again, so that a read still ends with its last byte. A reply that
            // stops during the pause is seen to have stopped when the pause ends: the gap
            // then counts from the read that took its last bytes, at most GatherMax late.
            if (got + 1 < n) {
                const nanoseconds gather = std::min<nanoseconds>(ByteTime * static_cast<long>(n - got - 1), GatherMax);
                const timespec pause = Deadline::in(std::min(gather, total.left())).leftTimespec();
                nanosleep(&pause, nullptr);
            }
        }
    }
    return Transfer::Done;
}

// Writes all n bytes, waiting for room in the output queue as long as the bytes would
// need on the line plus a second.
Line::Transfer Line::writeAll(const uint8_t *buf, std::size_t n)
{
    if (!m_transport)
        return Transfer::Failed;
    const Deadline until = Deadline::in(ByteTime * static_cast<long>(n) + WriteSlack);
    std::size_t sent = 0;
    while (sent < n) {
        const long k = m_transport->writeSome(buf + sent, n - sent);
        if (k < 0)
            return Transfer::Failed;
        if (k > 0) {
            tap(LineDirection::Sent, buf + sent, k);
            sent += static_cast<std::size_t>(k);
            // When the bytes written last will have left on the line, at the earliest: a
            // write returns once they are queued, and they leave at the line's pace. A
            // reply to them cannot have come whole before this plus its own length.
            m_lineFreeAt = std::max(m_lineFreeAt, transport::Clock::now()) + ByteTime * k;
            continue;
        }
        switch (m_transport->waitWritable(until)) {
        case Wait::TimedOut: return Transfer::Short;
        case Wait::Failed: return Transfer::Failed;
        case Wait::Ready: break;
        }
    }
    return Transfer::Done;
}

// Gives the port back as we found it (the transport restores what it changed).
void Line::releasePort()
{
    m_transport.reset();
    m_lineFreeAt = {};
    m_portHandle = -1;
}

// Counted read of min(count, MaxRead) bytes; dest takes the bytes up to the first NUL.
uint8_t Line::getCounted(std::string &dest, uint16_t count)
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
uint8_t Line::getLine(std::string &text, uint8_t stop, uint8_t skip1, uint8_t skip2, std::size_t keep)
{
    text.clear();
    for (std::size_t taken = 0;; ++taken) {
        if (taken == rs::MaxLineBytes) {
            clearInput();
            text += '_';
            return rs::GetCharRead;
        }
        uint8_t b = 0;
        const uint8_t r = getChar(b);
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

uint8_t Line::init(uint8_t port, const std::string &portName)
{
    if (port == 0 || port > PortCount)
        return rs::InitBadPort;

    // A handle left from a failed configuration would keep the port reserved against
    // this very call; let it go first.
    if (m_transport) {
        releasePort();
        comOpen = 0;
    }

    comPort = port;
    m_lastOpenCause = OpenCause::None;
    m_lastOpenHolders.clear();
    m_transport = transport::TransportFor(portName);
    if (const std::string notice = m_transport->notice(); !notice.empty())
        windows().warn(notice);
    const transport::OpenResult opened = m_transport->open();
    if (opened == transport::OpenResult::OpenFailed) {
        m_lastOpenCause =
            transport::ParseNetAddress(portName) ? OpenCause::NetworkUnanswered : causeOf(m_transport->openError());
        if (m_transport->exclusiveFlagLeft())
            m_lastOpenCause = OpenCause::ExclusiveFlagLeft;
        m_lastOpenHolders = m_transport->openHolders();
        m_transport.reset();
        box("ERROR: invalid handle");
        return rs::InitOpen;
    }
    // From here on a port is held, even if configuring it fails, until close.
    m_portHandle = m_transport->handle();
    if (opened == transport::OpenResult::GetStateFailed) {
        box("ERROR: GetCommState");
        return rs::InitGetState;
    }
    if (opened == transport::OpenResult::SetStateFailed) {
        box("ERR: BuildCommDCB");
        return rs::InitSetState;
    }

    // The read time-outs (20 ms between bytes, 800 + 20 n ms in all) are not port
    // settings here: readTimed applies them on every read, so there is nothing to set.

    comOpen = 1;
    m_openedAt = std::chrono::steady_clock::now();
    // What waits in the input queue was meant for an earlier holder of the port (the ETX
    // behind the last reply it read): it would lie in front of the first reply read here.
    clearInput();
    return rs::Ok;
}

uint8_t Line::setBuffer()
{
    // Linux sizes its tty and socket queues itself; the request can only fail for want of a port.
    if (!m_transport) {
        box("ERROR: setupcomm");
        return rs::SetBufferFailed;
    }
    return rs::Ok;
}

uint8_t Line::getChar(uint8_t &b)
{
    uint8_t byte = 0;
    std::size_t got = 0;
    const uint8_t r = resultOf(readTimed(&byte, 1, got), rs::GetCharRead, rs::GetCharTimeout);
    if (r == rs::Ok)
        b = byte;
    return r;
}

uint8_t Line::getBuffer(std::string &dest, uint16_t count)
{
    return getCounted(dest, count);
}

uint8_t Line::getStringLF(std::string &dest)
{
    const uint8_t r = getLine(dest, '\n', '\x03', '\r', rs::MaxReplyLine);
    return dest.empty() ? rs::EmptyLine : r;
}

uint8_t Line::getStringCR(std::string &out)
{
    const uint8_t r = getLine(out, '\r', '\x03', '\n', std::string::npos);
    return out.empty() || out == "_" ? rs::EmptyLine : r;
}

uint8_t Line::sendChar(uint8_t b)
{
    return resultOf(writeAll(&b, 1), rs::SendCharWrite, rs::SendCharCount);
}

uint8_t Line::sendString(const std::string &s)
{
    if (s.empty())
        return rs::Ok;
    return resultOf(writeAll(reinterpret_cast<const uint8_t *>(s.data()), s.size()), rs::SendStringWrite,
                    rs::SendStringCount);
}

uint32_t Line::inQueue()
{
    return m_transport ? m_transport->inQueue() : 0;
}

// Reads what is waiting, for the tap to see as discarded, then discards the queue.
void Line::discardInput()
{
    if (m_tap) {
        std::array<uint8_t, 256> scratch{};
        for (std::size_t taken = 0; taken < DiscardShownMaxBytes;) {
            const uint32_t waiting = m_transport->inQueue();
            if (waiting == 0)
                break;
            const long k = m_transport->readSome(scratch.data(), std::min<std::size_t>(waiting, scratch.size()));
            if (k <= 0)
                break;
            tap(LineDirection::Discarded, scratch.data(), k);
            taken += static_cast<std::size_t>(k);
        }
    }
    m_transport->clearInput();
}

void Line::clearInput()
{
    if (m_transport)
        discardInput();
}

void Line::clearInputWhenQuiet()
{
    if (!m_transport)
        return;
    const Deadline cap = Deadline::in(milliseconds(rs::QuietWaitMaxMs));
    std::array<uint8_t, 256> scratch{};
    while (!cap.passed()) {
        if (m_transport->waitReadable(earlier(cap, Deadline::in(milliseconds(rs::InterByteMs)))) != Wait::Ready)
            break;
        const long k = m_transport->readSome(scratch.data(), scratch.size());
        if (k < 0)
            break;
        tap(LineDirection::Discarded, scratch.data(), k);
    }
    discardInput();
}

void Line::setReplyTimeout(int ms)
{
    m_replyTimeoutMs = ms > 0 ? ms : rs::TotalConstMs;
}

void Line::close()
{
    releasePort();
    comOpen = 0;
}

void Line::waitPumping(int32_t ms)
{
    constexpr milliseconds Slice{5};
    const Deadline until = Deadline::in(milliseconds(std::max<int32_t>(ms, 0)));
    for (;;) {
        if (m_pump)
            m_pump();
        if (until.passed())
            return;
        const Deadline slice = earlier(until, Deadline::in(Slice));
        const timespec left = slice.leftTimespec();
        nanosleep(&left, nullptr);
    }
}

LineClaim::LineClaim(Line &line, Mode mode) : m_line(line)
{
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock lock(line.m_claimLock);
    if (line.m_claims > 0 && line.m_owner != me) {
        if (mode == Mode::Refuse)
            return;
        line.m_claimFreed.wait(lock, [&line] { return line.m_claims == 0; });
    }
    line.m_owner = me;
    ++line.m_claims;
    m_owned = true;
}

LineClaim::~LineClaim()
{
    if (!m_owned)
        return;
    std::unique_lock lock(m_line.m_claimLock);
    if (--m_line.m_claims == 0) {
        m_line.m_owner = {};
        lock.unlock();
        m_line.m_claimFreed.notify_all();
    }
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
