// The serial driver's result codes and limits, and the program's own line: the one line
// the windows drive, its operations under the driver's old names (RS_ + verb). Each
// RS_ function is the program line's method of the same name (link/Line.h); only the
// program and its tests use them. Tools, exchanges and the command path work on the Line
// they are given.
#pragma once

#include "link/Line.h"
#include "link/PortTable.h"
#include "link/ResultCodes.h"
#include "link/SharedState.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// >= 0 while the program line holds a port (opened, even if configuring it failed), else
// -1. For a device it is the device's file descriptor; a network port has none here.
extern const int &PortHandle;

// The program's one line. Nothing but the program's windows, start-up and their tests
// use it; every other client makes its own Line.
Line &ProgramLine();

// Opens COM `port` through PortNames.
uint8_t RS_init(uint8_t port);

// Why the last RS_init failed to open its port (its result rs::InitOpen); None after an
// open that succeeded. The driver's box and result stay as they are; this is for callers
// that tell a person or a script what to do about it.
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

// Runs the program line's pump hook between short sleeps until the time is up (WaitMs,
// in link/Line.h, sleeps without handling window events).
void WaitMsPumping(int32_t ms);

// Hooks the UI installs; without them boxes are dropped and pumping only sleeps.
void SetPumpHook(std::function<void()> pump);
void SetDriverBoxHook(std::function<void(const std::string &text)> box);

// The program line's byte tap (Line::setTap); an empty tap removes the installed one.
void SetLineTap(LineTap tap);
