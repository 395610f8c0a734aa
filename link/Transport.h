// How the serial driver reaches the line: a local serial device, or a serial port that
// a server (ser2net) offers over the network. The driver's operations and their
// time-outs live above this interface and do not know which transport they use; a
// transport only waits on its descriptors up to a deadline and moves bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

namespace transport {

using Clock = std::chrono::steady_clock;

// A point on the monotonic clock; waits recompute the time left on every pass so that
// signals and partial transfers cannot stretch them.
class Deadline
{
public:
    explicit Deadline(Clock::time_point at) : m_at(at) {}
    static Deadline in(std::chrono::nanoseconds d) { return Deadline(Clock::now() + d); }

    bool passed() const { return Clock::now() >= m_at; }
    std::chrono::nanoseconds left() const
    {
        return std::max(std::chrono::nanoseconds(0),
                        std::chrono::duration_cast<std::chrono::nanoseconds>(m_at - Clock::now()));
    }
    timespec leftTimespec() const
    {
        const auto ns = left().count();
        return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    }

    friend Deadline earlier(const Deadline &a, const Deadline &b) { return a.m_at < b.m_at ? a : b; }

private:
    Clock::time_point m_at;
};

enum class Wait { Ready, TimedOut, Failed };

// What opening a port came to; RS_init turns it into its result code and driver box.
enum class OpenResult {
    Ok,
    OpenFailed,      // no such port, in use, unreachable or not answering
    GetStateFailed,  // the line settings could not be read
    SetStateFailed,  // 9600 8N1 could not be set, or did not hold
};

class Transport
{
public:
    virtual ~Transport() = default;

    virtual OpenResult open() = 0;
    // After open() gave OpenFailed: the errno of the step that failed (EBUSY when another
    // program holds the port), 0 when the transport cannot tell.
    virtual int openError() const { return 0; }
    // After an open refused because the port is in use: the holders the system shows
    // ("pid 4242 (picocom)"), and whether only a terminal's exclusive-use flag left by a
    // holder that is gone keeps it closed.
    virtual std::string openHolders() const { return {}; }
    virtual bool exclusiveFlagLeft() const { return false; }
    // Waits until bytes can be read or the line has failed (the next readSome tells).
    virtual Wait waitReadable(const Deadline &until) = 0;
    // Takes at most n bytes that have arrived: the count, 0 when nothing has after all,
    // -1 when the line is gone.
    virtual long readSome(uint8_t *buf, std::size_t n) = 0;
    virtual Wait waitWritable(const Deadline &until) = 0;
    // Hands at most n bytes to the line: the count (0 when it has no room now), -1 on failure.
    virtual long writeSome(const uint8_t *buf, std::size_t n) = 0;
    // Bytes received and not yet read.
    virtual uint32_t inQueue() = 0;
    // Discards them (the far end's receive buffer too, where the protocol can ask for it).
    virtual void clearInput() = 0;
    // The value PortHandle shows while this transport holds a port (>= 0).
    virtual int handle() const = 0;
    // Why this port cannot be served at all (a build without network ports), for the
    // line to warn before it tries to open it; empty for a transport that can.
    virtual std::string notice() const { return {}; }
};

// A port name that names a network port: tcp://HOST:PORT (raw), rfc2217://HOST:PORT (telnet
// with COM-port control) or tls://HOST:PORT; an IPv6 literal goes in brackets.
struct NetAddress {
    enum class Mode { Raw, Rfc2217, Tls };
    Mode mode = Mode::Raw;
    std::string host;  // without brackets
    std::string port;  // decimal 1..65535
};

// nullopt when the name is a device path. A name with one of the schemes that does not
// parse as HOST:PORT gives a NetAddress with an empty host, which cannot be opened.
std::optional<NetAddress> ParseNetAddress(const std::string &portName);

// The one place where a port name chooses its transport.
std::unique_ptr<Transport> TransportFor(const std::string &portName);

std::unique_ptr<Transport> MakeTtyTransport(const std::string &path);
// Loads the network module on first use; a port it cannot serve (module missing) fails to open.
std::unique_ptr<Transport> MakeNetTransport(const NetAddress &address);
// Where that module is looked for.
std::string NetModulePath();

}  // namespace transport
