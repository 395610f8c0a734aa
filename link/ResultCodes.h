// The serial driver's result codes and the limits its callers rely on.
#pragma once

#include <cstddef>
#include <cstdint>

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
