// One serial line to the controllers and everything that belongs to it: the port and
// its transport, the read time-outs, the byte tap, the hooks of its waits and boxes, the
// addressing state (which controller the line selects, which answered), who holds it,
// and the windows that answer its link errors.
//
// Every operation is synchronous and returns a result byte (0 = success; high nibble =
// operation, low nibble = kind of failure, 255 = empty reply line; the codes are in
// link/ResultCodes.h). Nothing here throws and nothing here shows a window.
//
// Threads: a line is used by one thread at a time. A thread that may share a line with
// another takes a LineClaim around its work (the exchanges in exchange/ take one
// themselves; a second thread's claim waits, or fails when it asked not to wait).
// Different lines share nothing that is written: any number of lines may run at once,
// each on its own thread. The port table (PortNames) and the command tables are only
// read by a line. The hooks and the windows of a line are called on the thread that
// works on it.
#pragma once

#include "link/Axes.h"
#include "link/ResultCodes.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace transport {
class Transport;
}
class LinkWindows;

// Why the last open failed (its result rs::InitOpen); None after an open that succeeded.
enum class OpenCause {
    None,
    PermissionDenied,   // the device may not be opened by this user
    NoSuchDevice,       // nothing at that path, or no device behind it
    InUse,              // another program holds the port
    ExclusiveFlagLeft,  // a terminal's exclusive-use flag left by a holder that is gone; only root may open it
    NetworkUnanswered,  // a network port that refused, did not answer or failed its checks
    Unknown,
};

// Sees every byte the line moves, whatever the transport, as it moves: bytes handed to
// the line (Sent), bytes taken from it for a caller (Received), and bytes that came in
// and were thrown away unread by any caller (Discarded): what clearInput and
// clearInputWhenQuiet find waiting is read and shown to the tap before it goes, so that
// the noise on a line is seen. Bytes arriving while the queue is discarded may still go
// unseen. The tap only watches: it adds nothing to the line and changes no time-out;
// without a tap the queue is discarded without being read.
enum class LineDirection { Sent, Received, Discarded };
using LineTap = std::function<void(LineDirection direction, std::string_view bytes)>;

// Told after the command path has sent a command that moves or stops the motor, with the
// command as the operator gave it after normalising ("MR10000", "ST").
using MotionSentHook = std::function<void(const std::string &command)>;

class Line
{
public:
    Line();
    ~Line();
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    // --- the port ------------------------------------------------------------------------

    // Opens `portName` (a device path or a tcp://, rfc2217:// or tls:// URL) as COM
    // `port` (1..PortCount; it becomes comPort) exclusively, 9600 8N1 raw, and discards
    // what waits in its input. A port still held from an earlier open is let go first.
    uint8_t init(uint8_t port, const std::string &portName);
    OpenCause lastOpenError() const { return m_lastOpenCause; }
    // Who holds the port when the last open found it in use, as the system shows it
    // ("pid 4242 (picocom)"); empty when it shows none.
    const std::string &lastOpenHolders() const { return m_lastOpenHolders; }
    // When the last open that succeeded opened its port, on the monotonic clock.
    std::chrono::steady_clock::time_point openedAt() const { return m_openedAt; }
    uint8_t setBuffer();
    void close();
    // >= 0 while a port is held (opened, even if configuring it failed), else -1.
    int portHandle() const { return m_portHandle; }
    const int &portHandleField() const { return m_portHandle; }

    // --- bytes ---------------------------------------------------------------------------

    uint8_t getChar(uint8_t &b);
    // Reads up to min(count, rs::MaxRead) bytes. dest receives the bytes up to the first
    // NUL; on a failed read call dest is left as it was.
    uint8_t getBuffer(std::string &dest, uint16_t count);
    // One line up to LF; CR and ETX dropped; at most rs::MaxReplyLine characters kept.
    uint8_t getStringLF(std::string &dest);
    // One line up to CR; LF and ETX dropped.
    uint8_t getStringCR(std::string &out);
    uint8_t sendChar(uint8_t b);
    uint8_t sendString(const std::string &s);
    uint32_t inQueue();
    void clearInput();
    // Discards the receive queue once the line has been silent for rs::InterByteMs, so
    // that bytes still on their way are discarded with it; a line that does not fall
    // silent within rs::QuietWaitMaxMs is discarded as it stands.
    void clearInputWhenQuiet();

    // The fixed part of every read's budget (rs::TotalConstMs by default); 0 or less
    // restores the default.
    void setReplyTimeout(int ms);
    int replyTimeout() const { return m_replyTimeoutMs; }

    // Runs the pump hook between short sleeps until `ms` is up (sleeps without one).
    void waitPumping(int32_t ms);

    // --- hooks ---------------------------------------------------------------------------

    // Without them boxes are dropped and pumping only sleeps; an empty hook removes one.
    void setPumpHook(std::function<void()> pump) { m_pump = std::move(pump); }
    void setBoxHook(std::function<void(const std::string &text)> box) { m_box = std::move(box); }
    void setTap(LineTap tap) { m_tap = std::move(tap); }
    void setMotionSentHook(MotionSentHook hook) { m_motionSent = std::move(hook); }
    const MotionSentHook &motionSentHook() const { return m_motionSent; }

    // The windows that answer this line's link errors and show its command path; nullptr
    // puts back the stand-in that shows nothing and answers every question No.
    void installWindows(LinkWindows *windows);
    LinkWindows &windows() const { return *m_windows; }

    // --- addressing state ----------------------------------------------------------------

    uint8_t comOpen = 0;         // a port is open and configured by init
    uint8_t busy = 0;            // an exchange holds the line; only exchange::LineOwner sets and clears it
    uint8_t comPort = 0;         // COM number 1..PortCount of the port; 0 = none chosen yet
    uint8_t networkMode = 0;     // several controllers share the line
    uint8_t stagePreset = 0;     // 1 Default, 2 Tarsis, 3 Orvan, 4 none; 0 until the first START
    uint8_t activeAxis = 0;      // axis the line addresses now, 1..MaxAxis; 0 = none
    uint8_t lastActiveAxis = 1;  // axis active before the last change made by SelectAxis
    std::array<uint8_t, MaxAxis + 1> axisConnected{};  // axis n answered the last probe made of it

    // What holds the line now (exchange::LineOwner's name) and how many poll pauses run.
    std::string_view holderName;
    int pollPauses = 0;
    // The link-error answers that closed the port (PortClosures).
    unsigned portClosures = 0;
    // A command without a reply went out since the last query (its echo may follow).
    bool unansweredSent = false;

    // Puts the addressing state back to its value at start.
    void resetAddressing();

private:
    friend class LineClaim;
    enum class Transfer { Done, Short, Failed };
    static uint8_t resultOf(Transfer t, uint8_t failed, uint8_t incomplete);

    void tap(LineDirection direction, const uint8_t *bytes, long n);
    void box(const char *text);
    Transfer readTimed(uint8_t *buf, std::size_t n, std::size_t &got);
    Transfer writeAll(const uint8_t *buf, std::size_t n);
    void releasePort();
    uint8_t getCounted(std::string &dest, uint16_t count);
    uint8_t getLine(std::string &text, uint8_t stop, uint8_t skip1, uint8_t skip2, std::size_t keep);
    void discardInput();

    std::unique_ptr<transport::Transport> m_transport;
    int m_portHandle = -1;
    int m_replyTimeoutMs;
    std::chrono::steady_clock::time_point m_lineFreeAt{};
    std::chrono::steady_clock::time_point m_openedAt{};
    OpenCause m_lastOpenCause = OpenCause::None;
    std::string m_lastOpenHolders;
    LineTap m_tap;
    std::function<void()> m_pump;
    std::function<void(const std::string &)> m_box;
    MotionSentHook m_motionSent;
    LinkWindows *m_windows;

    // The owner claim (LineClaim).
    std::mutex m_claimLock;
    std::condition_variable m_claimFreed;
    std::thread::id m_owner;
    int m_claims = 0;
};

// Makes the calling thread the line's owner for the life of the object. The owner may
// claim again (exchanges nest); another thread's claim waits until the owner's last
// claim ends, or, with Mode::Refuse, fails at once (owned() false) and the caller tells
// its own error without touching the line.
class LineClaim
{
public:
    enum class Mode { Wait, Refuse };
    explicit LineClaim(Line &line, Mode mode = Mode::Wait);
    ~LineClaim();
    LineClaim(const LineClaim &) = delete;
    LineClaim &operator=(const LineClaim &) = delete;

    bool owned() const { return m_owned; }

private:
    Line &m_line;
    bool m_owned = false;
};

// Waits without handling window events.
void WaitMs(int32_t ms);
