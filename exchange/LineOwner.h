// Who holds the line. Only one exchange may talk to the controllers at a time: the
// timer-driven polls skip their turn while another exchange holds the line, and the
// windows ask what holds it before they start one of their own.
#pragma once

#include "link/Line.h"

#include <string_view>

namespace exchange {

// Holds the line (its `busy` flag, the program's RS_busy) for the life of the object,
// under a name that says what runs ("macro copy"), and claims it for the calling thread
// (LineClaim: another thread's exchange on the same line waits until this one ends). The previous holder comes back at the end, so an exchange
// started from inside another one's box (a link-error question) leaves that one's
// hold alone.
class LineOwner
{
public:
    LineOwner(Line &line, std::string_view what);
    ~LineOwner();
    LineOwner(const LineOwner &) = delete;
    LineOwner &operator=(const LineOwner &) = delete;

    // True while any exchange holds the line.
    static bool held(const Line &line);
    // The name of the exchange that holds the line now; empty when none does.
    static std::string_view holder(const Line &line);

private:
    LineClaim m_claim;
    Line &m_line;
    unsigned char m_before;
    std::string_view m_previousName;
};

// Asks the position monitor's poll to leave the line alone for the life of the object
// (it skips its ticks, showing nothing), without reaching into the monitor itself.
// Pauses nest.
class PollPause
{
public:
    explicit PollPause(Line &line);
    ~PollPause();
    PollPause(const PollPause &) = delete;
    PollPause &operator=(const PollPause &) = delete;

    static bool active(const Line &line);

private:
    Line &m_line;
};

}  // namespace exchange
