/*
 * Groups the bytes seen on the serial line into timed entries, keeps them in a ring and, while a
 * file is open, appends them to it as text. Entries are numbered by the growing count m_end, and
 * the number modulo Capacity gives the slot. An entry goes to the file only once it can no longer
 * grow: when the next one is appended, or when flushFile or clear finds it due. A failed write
 * closes the file and leaves a gap, which the next startFile notes at the top of what it writes.
 */
#include "core/LineLog.h"

#include "link/SharedState.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace linelog {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr char Etx = '\x03';

// The names of the control bytes 0x00..0x1F.
constexpr const char *ControlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
                                          "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                          "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Discarded bytes follow the same rule as received ones.
bool endsLine(Kind kind, char b)
{
    return kind == Kind::Sent ? b == '\r' : b == '\n' || b == Etx;
}

}  // namespace

LineLog::LineLog() : m_ring(new Entry[Capacity]) {}  // left uninitialised: pages are taken as entries fill them

LineLog::~LineLog()
{
    stopFile();
}

// Supplies the clocks and the port for the overload below. Gaps are measured on the steady clock,
// which setting the time of day does not disturb; the wall clock is for display. A ComPort out of
// range gives an empty port name.
void LineLog::take(LineDirection direction, std::string_view bytes)
{
    const std::string_view port =
        ComPort >= 1 && ComPort <= PortCount ? std::string_view(PortNames[ComPort]) : std::string_view();
    take(direction, bytes, SteadyClock::now(), WallClock::now(), RS_openedAt(), port);
}

Entry &LineLog::append(Kind kind, SteadyClock::time_point now, WallClock::time_point wall,
                       SteadyClock::time_point openedAt)
{
    // The entry before becomes final with this one: the file gets it now.
    if (m_fd >= 0)
        writeFinal(m_end);
    // In a full ring this slot still holds the oldest entry, so the file had to be written before
    // the slot is reused.
    Entry &e = m_ring[m_end % Capacity];
    ++m_end;
    // The slot holds an old entry or memory never set, so these fields are all set afresh. The
    // bytes may stay, since size says how many of them count.
    e.first = now;
    e.last = now;
    e.wall = wall;
    e.sinceOpenUs = duration_cast<microseconds>(now - openedAt).count();
    e.kind = kind;
    e.size = 0;
    e.ended = false;
    e.awaitsEtx = false;
    return e;
}

void LineLog::take(LineDirection direction, std::string_view bytes, SteadyClock::time_point now,
                   WallClock::time_point wall, SteadyClock::time_point openedAt, std::string_view port)
{
    // A new opening time or port name gets an entry of its own, even when bytes is empty. Its wall
    // time is worked back: bytes taken at 12:00:05, three seconds after opening, give 12:00:02.
    if (openedAt != m_openedAt || port != m_port) {
        m_openedAt = openedAt;
        m_port.assign(port);
        Entry &e = append(Kind::Opened, openedAt, wall - duration_cast<WallClock::duration>(now - openedAt), openedAt);
        e.size = static_cast<uint8_t>(std::min(port.size(), Entry::MaxBytes));
        std::copy_n(port.data(), e.size, e.bytes.data());
        e.ended = true;
    }
    const Kind kind = direction == LineDirection::Sent        ? Kind::Sent
                      : direction == LineDirection::Discarded ? Kind::Discarded
                                                              : Kind::Received;
    // Null after a clear, so new bytes start a fresh entry and do not join one that is no longer
    // listed.
    Entry *e = m_end > begin() ? &m_ring[(m_end - 1) % Capacity] : nullptr;
    for (const char b : bytes) {
        // The bytes of one call share the same now, so the time gap can only split off the first
        // of them. Received "12", LF, ETX becomes one entry: LF ends it but lets one ETX join, and
        // whatever follows opens the next.
        const bool joins = e && e->kind == kind && e->size < Entry::MaxBytes &&
                           now - e->last <= milliseconds(rs::InterByteMs) && (!e->ended || (e->awaitsEtx && b == Etx));
        if (!joins)
            e = &append(kind, now, wall, openedAt);
        e->bytes[e->size++] = b;
        e->last = now;
        if (endsLine(kind, b)) {
            e->awaitsEtx = !e->ended && b == '\n';  // an ETX after the LF ends it for good
            e->ended = true;
        }
    }
}

uint64_t LineLog::finalEnd(SteadyClock::time_point now) const
{
    if (m_end == begin())
        return m_end;
    const Entry &last = at(m_end - 1);
    // Only the last entry can still grow. One that ended with LF counts as final only after its
    // ETX has come or the gap has passed.
    const bool settled = (last.ended && !last.awaitsEtx) || now - last.last > milliseconds(rs::InterByteMs);
    return settled ? m_end : m_end - 1;
}

// The entries stay in the ring; only the mark moves. They are written out first, the last one
// included even if unfinished, because nothing can join it afterwards.
void LineLog::clear()
{
    if (m_fd >= 0)
        writeFinal(m_end);
    m_clearedAt = m_end;
}

bool LineLog::startFile(const std::string &path, std::string *error, bool replace)
{
    stopFile();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (replace ? O_TRUNC : 0), 0644);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    // A file system with no room left would take the file and none of its lines.
    struct statvfs fs {};
    // Root may use the reserved blocks, other users only the available ones. File systems that
    // report no size at all are let through.
    if (::fstatvfs(fd, &fs) == 0 && fs.f_blocks > 0 && (::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) == 0) {
        ::close(fd);
        if (error)
            *error = std::strerror(ENOSPC);
        return false;
    }
    m_fd = fd;
    m_filePath = path;
    // What has been logged before is not the file's: it starts with what comes now.
    m_written = m_end;
    // The count runs from the first entry lost to the present: a gap from entry 120 with m_end at
    // 150 reports 30.
    if (m_gap) {
        const auto now = WallClock::now();
        const auto wallMs = duration_cast<milliseconds>(now.time_since_epoch()).count();
        const std::time_t seconds = static_cast<std::time_t>(wallMs / 1000);
        std::tm local{};
        localtime_r(&seconds, &local);
        char mark[160];
        std::snprintf(mark, sizeof mark,
                      "%02d:%02d:%02d.%03d %14s  --  not logged: %llu entries, since writing failed\n", local.tm_hour,
                      local.tm_min, local.tm_sec, static_cast<int>(wallMs % 1000), "",
                      static_cast<unsigned long long>(m_end - m_gapFrom));
        // If this fails too, m_gap and m_gapFrom keep their values, so a later file reports the
        // whole gap. The text after the last ": " of m_fileError is the bare reason.
        if (!writeWhole(mark, m_gapFrom)) {
            if (error)
                *error = m_fileError.substr(m_fileError.rfind(": ") + 2);
            return false;
        }
        m_gap = false;
    }
    return true;
}

void LineLog::stopFile()
{
    if (m_fd < 0)
        return;
    flushFile();
    if (m_fd < 0)
        return;  // the last write failed and closed it
    ::close(m_fd);
    m_fd = -1;
    m_filePath.clear();
}

void LineLog::flushFile(SteadyClock::time_point now)
{
    if (m_fd >= 0)
        writeFinal(finalEnd(now));
}

// Starts after what was written before and skips entries no longer in the list. m_written moves on
// even if the write fails, so a lost batch is not tried again but counted in the gap.
void LineLog::writeFinal(uint64_t end)
{
    const uint64_t from = std::max(m_written, begin());
    std::string text;
    for (uint64_t n = from; n < end; ++n)
        text += EntryLine(at(n), false) + '\n';
    m_written = std::max(m_written, end);
    if (!text.empty())
        writeWhole(text, from);
}

bool LineLog::writeWhole(const std::string &text, uint64_t firstEntry)
{
    // One write a batch with O_APPEND: the lines land whole, in order, as they are made.
    const off_t before = ::lseek(m_fd, 0, SEEK_END);
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t k = ::write(m_fd, text.data() + done, text.size() - done);
        if (k < 0 && errno == EINTR)
            continue;
        if (k > 0) {
            done += static_cast<std::size_t>(k);
            continue;
        }
        // A full disk loses log lines, never the line itself; but nothing is shown as
        // logged that was not, and the file keeps no half line to glue the next one to.
        const int error = k < 0 ? errno : ENOSPC;
        // The error is saved above because these calls may change errno. If 100 of 300 bytes
        // landed in a file of 5000, it is cut back to 5000.
        if (done > 0 && before >= 0)
            (void)!::ftruncate(m_fd, before);
        ::close(m_fd);
        m_fd = -1;
        m_fileError = "cannot write " + m_filePath + ": " + std::strerror(error);
        m_filePath.clear();
        ++m_failures;
        // A gap already open keeps its earlier start.
        if (!m_gap) {
            m_gap = true;
            m_gapFrom = firstEntry;
        }
        return false;
    }
    return true;
}

std::string NamedBytes(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // char may be signed, and a negative value would pass the first test and index before the
        // table. CR comes out as <CR>, byte 0x80 as <x80>.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20) {
            out += '<';
            out += ControlNames[b];
            out += '>';
        } else if (b == 0x7F) {
            out += "<DEL>";
        } else if (b > 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<x%02X>", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string HexBytes(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
        if (!out.empty())
            out += ' ';
        out += hex;
    }
    return out;
}

// Returns the line without a newline. An offset of 1234567 microseconds prints as 1234.567 ms. For
// an opened port hex is ignored, as its bytes are the port's name.
std::string EntryLine(const Entry &entry, bool hex)
{
    const auto wallMs = duration_cast<milliseconds>(entry.wall.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(wallMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    const char *direction = entry.kind == Kind::Sent ? "TX" : entry.kind == Kind::Opened ? "--" : "RX";
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d.%03d %11.3f ms  %s  ", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(wallMs % 1000), static_cast<double>(entry.sinceOpenUs) / 1000.0,
                  direction);
    std::string head = prefix;
    if (entry.kind == Kind::Opened)
        return head + "port opened: " + std::string(entry.view());
    if (entry.kind == Kind::Discarded)
        head += "discarded: ";
    return head + (hex ? HexBytes(entry.view()) : NamedBytes(entry.view()));
}

}  // namespace linelog
