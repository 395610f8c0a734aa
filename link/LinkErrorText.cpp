/*
 * Turns a driver result byte, and for a failed open its cause too, into text for the operator. The
 * byte is split into two nibbles that are looked up separately and joined, so 0x53 reads
 * "ERROR[getstring]:timeout". An open failure builds on that: the line for a port wraps the cause
 * text, which falls back to the nibble text for results that are not open failures. Nothing here
 * keeps state or touches a line.
 */
#include "link/LinkErrorText.h"

namespace {
std::string familyText(uint8_t code)
{
    switch (code & 0xF0) {
    case 0x10: return "ERROR[init]:";
    case 0x20: return "ERROR[setBuffer]:";
    case 0x30: return "ERROR[EOF]:";
    case 0x40: return "ERROR[getChar]:";
    case 0x50: return "ERROR[getstring]:";
    case 0x60: return "ERROR[sendchar]:";
    case 0x70: return "ERROR[sendstring]:";
    case 0x80: return "ERROR[sendstringE]:";
    // The number is printed in decimal because the family name no longer identifies it: 255 gives
    // "255 ERROR[anywhere]:unknown".
    default: return std::to_string(code) + " ERROR[anywhere]:";
    }
}

const char *detailText(uint8_t code)
{
    switch (code & 0x0F) {
    case 1: return "readfile";
    case 2: return "writefile";
    case 3: return "timeout";
    case 4: return "length";
    case 5: return "content";
    default: return "unknown";
    }
}
}  // namespace

std::string LinkErrorText(uint8_t code)
{
    return familyText(code) + detailText(code);
}

std::string OpenFailureCause(uint8_t result, OpenCause cause, const std::string &holders, const std::string &path)
{
    // The result is tested before the cause, because the cause only explains rs::InitOpen; a port
    // that opened but refused its settings gets its own text.
    if (result == rs::InitGetState || result == rs::InitSetState)
        return "cannot be set to 9600 8N1 (not a serial port?)";
    if (result != rs::InitOpen)
        return LinkErrorText(result);
    switch (cause) {
    case OpenCause::PermissionDenied:
        return "permission denied; add the user to the dialout group (sudo adduser $USER dialout) and log in again";
    case OpenCause::NoSuchDevice: return "no such device; not plugged in, or the port is assigned to the wrong device";
    case OpenCause::InUse:
        if (holders.empty())
            return "in use by another program; close the program that holds it";
        return "in use by another program (" + holders + "); close the program that holds it";
    case OpenCause::ExclusiveFlagLeft:
        // Root clears the flag; closing the far end (the simulator, ser2net) ends the pty with it.
        return "in use: no other program of this user holds it, but its exclusive-use flag (TIOCEXCL), left set "
               "by a program that ended, keeps it closed to all but root; clear the flag as root (sudo python3 -c "
               "'import fcntl, os, termios; fcntl.ioctl(os.open(\"" +
               path +
               "\", os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK), termios.TIOCNXCL)') or restart the program "
               "at the port's far end";
    case OpenCause::NetworkUnanswered:
        return "the network port refused the connection or did not answer; check the host, the port number and "
               "that the serial server there runs";
    // Both leave the switch for the general text below, so the function returns a sentence for
    // these too.
    case OpenCause::None:
    case OpenCause::Unknown: break;
    }
    return "cannot be opened";
}

std::string OpenFailureLine(uint8_t port, uint8_t result, OpenCause cause, const std::string &holders)
{
    std::string line = "COM" + std::to_string(port);
    // Checked before PortNames is indexed; a port outside 1..PortCount, such as 0, gives "COM0: "
    // and the cause, with an empty path.
    const bool named = port >= 1 && port <= PortCount;
    if (named)
        line += " (" + PortNames[port] + ")";
    line += ": " + OpenFailureCause(result, cause, holders, named ? PortNames[port] : std::string());
    if (result == rs::InitOpen && cause == OpenCause::NoSuchDevice)
        line += " (Ports on the start screen)";
    return line;
}
