// Who else holds a terminal open, as /proc shows it: for an open that finds the
// terminal's exclusive-use flag (TIOCEXCL) set, to tell a live holder that set only the
// flag from a flag left by a holder that is gone, and to name the holder in the message.
#pragma once

#include <string>
#include <sys/types.h>

namespace transport {

struct TerminalHolders {
    // "pid 4242 (picocom)", several joined by ", "; empty when /proc shows none.
    std::string names;
    bool pty = false;  // the terminal is a pseudo-terminal's slave side
};

// The other processes that hold the terminal `device` (a character device's number)
// open, less, on a pty, the line's own far end (the processes that hold its master: a
// simulator or ser2net keeps the slave open too). This process is never named: another
// line of its own that holds the port is not another program.
// Only the processes whose descriptors this user may read are seen: all for root.
TerminalHolders HoldersOf(dev_t device);

}  // namespace transport
