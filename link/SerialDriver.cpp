/*
 * Holds the process's one program line and the COM port table, and offers them as free functions
 * and global references. The RS_ functions forward to that line, so they all act on the same
 * state. RS_init is where table and line meet: it looks up the port's entry when called, so a
 * change to PortNames counts from the next RS_init.
 */
#include "link/SerialDriver.h"

#include "link/LinkWindows.h"
#include "link/SharedState.h"
#include "link/Translator.h"

#include <cstdlib>

PortTable PortTableFromEnvironment()
{
    PortTable names;
    // Starts at 1, so entry 0 stays empty. Without a variable COM1 becomes /dev/ttyS0; a variable
    // set to empty text gives an empty entry, not the default.
    for (int n = 1; n <= PortCount; ++n) {
        const std::string var = "VELTRA_COM" + std::to_string(n);
        const char *value = std::getenv(var.c_str());
        names[n] = value ? std::string(value) : "/dev/ttyS" + std::to_string(n - 1);
    }
    return names;
}

// Filled during static initialisation, so main finds the table ready; initialisers in other files
// may run before it.
PortTable PortNames = PortTableFromEnvironment();

void LoadPortNames()
{
    // Replaces the whole table, so entries assigned directly before this call are lost.
    PortNames = PortTableFromEnvironment();
}

namespace {

// The program's line. Its fields are bound to the program-wide names below in this same
// file, so that they refer to it whatever order the files' initialisers run in.
Line programLine;

}  // namespace

// Aliases, not copies: assigning to ComOpen writes programLine.comOpen itself, so the two cannot
// drift apart.
uint8_t &ComOpen = programLine.comOpen;
uint8_t &RS_busy = programLine.busy;
uint8_t &ComPort = programLine.comPort;
uint8_t &NetworkMode = programLine.networkMode;
uint8_t &StagePreset = programLine.stagePreset;
uint8_t &ActiveAxis = programLine.activeAxis;
uint8_t &LastActiveAxis = programLine.lastActiveAxis;
std::array<uint8_t, MaxAxis + 1> &AxisConnected = programLine.axisConnected;
// Bound when the program line is made, just above in this file.
const int &PortHandle = programLine.portHandleField();

Line &ProgramLine()
{
    // Hands out the line itself; calls through this reference and the RS_ functions change the
    // same object.
    return programLine;
}

void ResetSharedState()
{
    programLine.resetAddressing();
}

uint8_t RS_init(uint8_t port)
{
    // Must come before the lookup, since operator[] on the array checks no bounds; port 0 is
    // refused because its entry is unused.
    if (port == 0 || port > PortCount)
        return rs::InitBadPort;
    return programLine.init(port, PortNames[port]);
}

OpenCause RS_lastOpenError()
{
    return programLine.lastOpenError();
}

std::chrono::steady_clock::time_point RS_openedAt()
{
    return programLine.openedAt();
}

uint8_t RS_setBuffer()
{
    return programLine.setBuffer();
}

uint8_t RS_getChar(uint8_t &b)
{
    return programLine.getChar(b);
}

uint8_t RS_getBuffer(std::string &dest, uint16_t count)
{
    return programLine.getBuffer(dest, count);
}

uint8_t RS_getString(std::string &out, uint16_t count)
{
    // The same read as RS_getBuffer under a second name, with the same result codes and limits.
    return programLine.getBuffer(out, count);
}

uint8_t RS_getStringLF(std::string &dest)
{
    return programLine.getStringLF(dest);
}

uint8_t RS_getStringCR(std::string &out)
{
    return programLine.getStringCR(out);
}

uint8_t RS_sendChar(uint8_t b)
{
    return programLine.sendChar(b);
}

uint8_t RS_sendString(const std::string &s)
{
    return programLine.sendString(s);
}

uint32_t RS_inQueue()
{
    return programLine.inQueue();
}

void RS_clearInput()
{
    programLine.clearInput();
}

void RS_clearInputWhenQuiet()
{
    programLine.clearInputWhenQuiet();
}

void RS_setReplyTimeout(int ms)
{
    programLine.setReplyTimeout(ms);
}

int RS_replyTimeout()
{
    return programLine.replyTimeout();
}

void RS_close()
{
    programLine.close();
}

void WaitMsPumping(int32_t ms)
{
    programLine.waitPumping(ms);
}

void SetPumpHook(std::function<void()> pump)
{
    // The hook arrives by value and is moved on, which spares a second copy of whatever it
    // captures; the other hook setters below do likewise.
    programLine.setPumpHook(std::move(pump));
}

void SetDriverBoxHook(std::function<void(const std::string &text)> box)
{
    programLine.setBoxHook(std::move(box));
}

void SetLineTap(LineTap tap)
{
    programLine.setTap(std::move(tap));
}

void InstallLinkWindows(LinkWindows *windows)
{
    programLine.installWindows(windows);
}

void SetMotionSentHook(MotionSentHook hook)
{
    programLine.setMotionSentHook(std::move(hook));
}
