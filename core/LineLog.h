// The line log: every byte the driver moves over the line, both ways, kept in a ring of
// a fixed number of entries, as lines a person can read and a file can take.
//
// The driver's tap (SetLineTap) feeds take(); nothing else is recorded and nothing is
// added to the line. Bytes are gathered into entries: one entry is a run of bytes in one
// direction, ended by a change of direction, by a line end (CR for what is sent; LF or
// ETX for what is received, an ETX right after the LF staying with its line), by more
// than rs::InterByteMs of silence, or when it holds Entry::MaxBytes bytes. A port opened
// since the last entry is noted by an entry of its own.
//
// Memory is bounded: Capacity entries of sizeof(Entry) bytes, taken from the system as
// they are first used; the oldest entry gives way to the newest.
#pragma once

#include "link/SerialDriver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace linelog {

using SteadyClock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;

// Discarded: received and thrown away unread by the program (the queue emptied before
// an exchange).
enum class Kind : uint8_t { Sent, Received, Opened, Discarded };

struct Entry {
    static constexpr std::size_t MaxBytes = 100;

    SteadyClock::time_point first;  // when its first byte moved
    SteadyClock::time_point last;   // when its last byte moved
    WallClock::time_point wall;     // the wall-clock time of its first byte
    int64_t sinceOpenUs;            // microseconds from the port's opening to its first byte
    Kind kind;
    uint8_t size;
    bool ended;                        // its line end has come: the next byte starts another entry
    bool awaitsEtx;                    // received, ended by LF: an ETX coming at once still joins it
    std::array<char, MaxBytes> bytes;  // for Opened: the port's name

    std::string_view view() const { return {bytes.data(), size}; }
};

class LineLog
{
public:
    static constexpr std::size_t Capacity = 8192;

    LineLog();
    ~LineLog();
    LineLog(const LineLog &) = delete;
    LineLog &operator=(const LineLog &) = delete;

    // The tap: bytes that moved just now.
    void take(LineDirection direction, std::string_view bytes);
    // The same at a given time, for tests; `openedAt` is when the port was opened and
    // `port` its name (a change of either notes an opening).
    void take(LineDirection direction, std::string_view bytes, SteadyClock::time_point now, WallClock::time_point wall,
              SteadyClock::time_point openedAt, std::string_view port);

    // Entries are numbered from 0 in the order they began; the ring keeps [begin(), end()).
    uint64_t begin() const { return std::max(m_end > Capacity ? m_end - Capacity : 0, m_clearedAt); }
    uint64_t end() const { return m_end; }
    const Entry &at(uint64_t n) const { return m_ring[n % Capacity]; }
    // The end of the entries that will not change any more: all but the last, and the last
    // once its line has ended or the line has been silent for more than rs::InterByteMs.
    uint64_t finalEnd(SteadyClock::time_point now) const;
    // Forgets every entry kept (a file being written keeps what it has).
    void clear();

    // "Log to file": appends each entry's line (EntryLine, as text) to `path` once the
    // entry is final, written at once so that a crash loses nothing already logged.
    // `replace`: what the file held is dropped first; else the lines go after it.
    // False with the reason in `error` when the file cannot be opened for appending or
    // its file system has no room left.
    //
    // A write that fails (a full disk, a file too large) turns logging to file off: the
    // lines of that write are taken back so that the file ends with a whole line, and
    // fileFailures() counts one more with the reason in fileError(). The next file started
    // then begins with a line that marks the gap: how many entries were not written.
    bool startFile(const std::string &path, std::string *error = nullptr, bool replace = false);
    void stopFile();
    bool fileOn() const { return m_fd >= 0; }
    const std::string &filePath() const { return m_filePath; }
    unsigned fileFailures() const { return m_failures; }
    // "cannot write PATH: REASON" for the last failure; empty before any.
    const std::string &fileError() const { return m_fileError; }
    // Writes the entries that have become final since the last write.
    void flushFile(SteadyClock::time_point now = SteadyClock::now());

private:
    Entry &append(Kind kind, SteadyClock::time_point now, WallClock::time_point wall, SteadyClock::time_point openedAt);
    void writeFinal(uint64_t end);
    // Appends `text` whole, or takes back what got in and turns logging to file off.
    bool writeWhole(const std::string &text, uint64_t firstEntry);

    std::unique_ptr<Entry[]> m_ring;
    uint64_t m_end = 0;
    uint64_t m_clearedAt = 0;
    SteadyClock::time_point m_openedAt{};
    std::string m_port;
    int m_fd = -1;
    std::string m_filePath;
    uint64_t m_written = 0;
    unsigned m_failures = 0;
    std::string m_fileError;
    bool m_gap = false;  // entries from m_gapFrom on were not written to any file
    uint64_t m_gapFrom = 0;
};

// The bytes as a person reads them: printable ASCII as it is, every control byte by its
// name in angle brackets (<SOH>, <CR>, <LF>, <ETX>), bytes above 0x7E as <xHH>.
std::string NamedBytes(std::string_view bytes);
// The bytes in hex, two digits each, separated by blanks: "01 31 54 42 0D".
std::string HexBytes(std::string_view bytes);
// One line of the log, as the window shows it, a saved log holds and the log file gets:
//   "12:34:56.789    1234.567 ms  TX  <SOH>1TB<CR>"
//   "12:34:56.801    1246.102 ms  RX  discarded: <ETX>"
// wall-clock time of the first byte, milliseconds since the port was opened, direction
// (TX sent, RX received, -- the opening of a port) and the bytes, named or in hex; bytes
// the program threw away unread are received bytes marked "discarded: ".
std::string EntryLine(const Entry &entry, bool hex);

}  // namespace linelog
