// The serial port driver: the only code that touches the serial device.
//
// One port at a time, 9600 8N1 raw. Every operation is synchronous and returns a
// result byte (0 = success; high nibble = operation, low nibble = kind of failure,
// 255 = empty reply line). Nothing here throws and nothing here shows a window:
// the few warning boxes of the opening steps go through a hook that the UI installs.
#pragma once

#include "link/SharedState.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Result codes.
namespace rs {
constexpr uint8_t Ok = 0;
constexpr uint8_t InitTimeouts = 19;      // 0x13 reading or writing the time-out settings
constexpr uint8_t InitGetState = 22;      // 0x16 reading the line settings (tcgetattr)
constexpr uint8_t InitSetState = 23;      // 0x17 writing the line settings (tcsetattr)
constexpr uint8_t InitBadPort = 25;       // 0x19 port number not in 1..6
constexpr uint8_t SetBufferFailed = 32;   // 0x20
constexpr uint8_t GetCharRead = 65;       // 0x41 the read call failed
constexpr uint8_t GetCharTimeout = 67;    // 0x43 no byte in time
constexpr uint8_t GetBufferRead = 81;     // 0x51 the read call failed
constexpr uint8_t GetBufferShort = 83;    // 0x53 fewer bytes than requested
constexpr uint8_t InitOpen = 90;          // 0x5A opening failed (no such port, or in use)
constexpr uint8_t SendCharWrite = 98;     // 0x62 the write call failed
constexpr uint8_t SendCharCount = 100;    // 0x64 the byte was not written
constexpr uint8_t SendStringWrite = 114;  // 0x72 the write call failed
constexpr uint8_t SendStringCount = 116;  // 0x74 fewer bytes written than the string holds
constexpr uint8_t EmptyLine = 255;        // 0xFF empty reply line

// Buffer limits the callers rely on.
constexpr uint16_t MaxRead = 1023;          // one fixed-count read delivers at most this many bytes
constexpr std::size_t MaxReplyLine = 255;   // a reply line keeps at most this many characters
constexpr std::size_t MaxLineBytes = 4096;  // a line read that takes this many bytes without its end fails
constexpr int InterByteMs = 20;             // read ends when the line is silent this long after a byte
constexpr int TotalConstMs = 800;           // read budget: TotalConstMs + TotalPerByteMs * n
constexpr int TotalPerByteMs = 20;
constexpr int QuietWaitMaxMs = 200;  // RS_clearInputWhenQuiet waits at most this long
}  // namespace rs

// Ports COM1..COM6 (index 0 unused). Entry n is $VELTRA_COM<n> when set, else
// /dev/ttyS<n-1>. An entry is a device path, or a serial port served over the network:
// tcp://HOST:PORT (raw), rfc2217://HOST:PORT (telnet with COM-port control) or
// tls://HOST:PORT, IPv6 literals in brackets. Tests assign entries directly.
using PortTable = std::array<std::string, PortCount + 1>;
extern PortTable PortNames;

// >= 0 while a port is held (opened, even if configuring it failed), else -1. For a
// device it is the device's file descriptor; a network port has none of its own here.
extern int PortHandle;

// Fills PortNames from the environment (called once at program start; also at load).
void LoadPortNames();

uint8_t RS_init(uint8_t port);

// Why the last RS_init failed to open its port (its result rs::InitOpen); None after an
// open that succeeded. The driver's box and result stay as they are; this is for callers
// that tell a person or a script what to do about it.
enum class OpenCause {
    None,
    PermissionDenied,   // the device may not be opened by this user
    NoSuchDevice,       // nothing at that path, or no device behind it
    InUse,              // another program holds the port
    NetworkUnanswered,  // a network port that refused, did not answer or failed its checks
    Unknown,
};
OpenCause RS_lastOpenError();
// When the last RS_init that succeeded opened its port, on the monotonic clock (the
// clock's epoch before any): a line log counts its times from it.
std::chrono::steady_clock::time_point RS_openedAt();
uint8_t RS_setBuffer();
uint8_t RS_getChar(uint8_t &b);
// Reads up to min(count, rs::MaxRead) bytes. dest receives the bytes up to the first
// NUL; on a failed read call dest is left as it was.
uint8_t RS_getBuffer(std::string &dest, uint16_t count);
uint8_t RS_getString(std::string &out, uint16_t count);
// One line up to LF; CR and ETX dropped; at most rs::MaxReplyLine characters kept.
uint8_t RS_getStringLF(std::string &dest);
// One line up to CR; LF and ETX dropped.
uint8_t RS_getStringCR(std::string &out);
uint8_t RS_sendChar(uint8_t b);
uint8_t RS_sendString(const std::string &s);
uint32_t RS_inQueue();
void RS_clearInput();
// Discards the receive queue once the line has been silent for rs::InterByteMs, so that
// bytes still on their way (the echo of a command just sent) are discarded with it. A
// line that does not fall silent within rs::QuietWaitMaxMs is discarded as it stands.
void RS_clearInputWhenQuiet();
void RS_close();

// The fixed part of every read's budget (rs::TotalConstMs, the program's own): the tools
// let a script set another for a slow link (a terminal server, a radio modem) or to fail
// faster. 0 or less restores the default. The 20 ms between two bytes stays as it is.
void RS_setReplyTimeout(int ms);
int RS_replyTimeout();

// Waits: WaitMs sleeps without handling window events; WaitMsPumping runs the pump
// hook between short sleeps until the time is up.
void WaitMs(int32_t ms);
void WaitMsPumping(int32_t ms);

// Hooks the UI installs; without them boxes are dropped and pumping only sleeps.
void SetPumpHook(std::function<void()> pump);
void SetDriverBoxHook(std::function<void(const std::string &text)> box);

// Sees every byte the driver moves over the line, whatever the transport, as it moves:
// bytes handed to the line (Sent), bytes taken from it for a caller (Received), and bytes
// that came in and were thrown away unread by any caller (Discarded): what RS_clearInput
// and RS_clearInputWhenQuiet find waiting is read and shown to the tap before it goes, so
// that the noise on a line is seen. Bytes arriving while the queue is discarded may still
// go unseen. The tap only watches: it adds nothing to the line and changes no time-out;
// without a tap the queue is discarded without being read. An empty tap removes the
// installed one.
enum class LineDirection { Sent, Received, Discarded };
using LineTap = std::function<void(LineDirection direction, std::string_view bytes)>;
void SetLineTap(LineTap tap);
