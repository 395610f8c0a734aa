// The far end of a test line: a thread that plays a script of writes, pauses, waits for
// requests and a vanishing line on a pty master, and records every byte it reads so that
// tests can check exactly what the driver sent.
#pragma once

#include "support/PtyPair.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veltra::test {

using Clock = std::chrono::steady_clock;

// One byte on the line at 9600 baud with 10 bits a byte (8N1 plus start bit).
inline constexpr std::chrono::nanoseconds ByteTime9600{1'041'667};

struct PeerStep {
    enum class Kind { Send, Expect, Vanish };

    Kind kind = Kind::Send;
    std::chrono::nanoseconds after{0};    // pause before the step, from the end of the last one
    std::string bytes;                    // Send: bytes to write; Expect: bytes to wait for
    std::chrono::nanoseconds perByte{0};  // Send: 0 writes at once, else one byte a period

    // Writes the bytes in one go.
    static PeerStep send(std::string bytes, std::chrono::milliseconds after = {});
    // Writes byte k at (k + 1) periods after the step starts, on absolute deadlines,
    // as a device on a slow line delivers them.
    static PeerStep paced(std::string bytes, std::chrono::nanoseconds perByte, std::chrono::milliseconds after = {});
    // Waits until these bytes have come in (after whatever an earlier Expect matched).
    static PeerStep expect(std::string bytes);
    // Closes the line.
    static PeerStep vanish(std::chrono::milliseconds after = {});
};

class ScriptedPeer
{
public:
    // Plays the script on the pty's master; a Vanish step calls pty.vanish().
    ScriptedPeer(PtyPair &pty, std::vector<PeerStep> script);
    // Plays the script on any descriptor of a far end; a Vanish step calls closeLine,
    // after which the peer no longer touches fd.
    ScriptedPeer(int fd, std::function<void()> closeLine, std::vector<PeerStep> script);
    // Stops the script where it is and joins the thread.
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;

    std::string received() const;
    // True once at least count bytes have come in; false if timeout passes first.
    bool waitReceived(std::size_t count, std::chrono::milliseconds timeout) const;
    // True once the whole script has run; false if timeout passes first.
    bool waitDone(std::chrono::milliseconds timeout) const;
    // When step i did its last thing: the moment its last byte was handed to the line
    // (just before the write, so the far end cannot have seen it earlier), the line was
    // closed or the awaited bytes were seen. Meaningful once waitDone() has returned true.
    Clock::time_point finishedAt(std::size_t step) const;

private:
    void run();
    // Reads whatever comes in until the deadline passes, `until` holds or the peer stops.
    // Returns false when the peer is stopping.
    bool serveUntil(Clock::time_point deadline, const std::function<bool()> &until = {});
    bool writeAll(const char *data, std::size_t n, Clock::time_point &lastWrite);

    int m_fd;
    std::function<void()> m_closeLine;
    std::vector<PeerStep> m_script;
    int m_stopFd = -1;
    bool m_lineReadable = true;  // only touched by the thread
    bool m_lineOpen = true;      // only touched by the thread

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::string m_received;
    std::vector<Clock::time_point> m_finished;
    bool m_done = false;

    std::thread m_thread;
};

}  // namespace veltra::test
