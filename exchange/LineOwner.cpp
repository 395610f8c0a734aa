/*
 * Scoped marks on a shared line: constructors set them and destructors put back what was there.
 * Nested owners must therefore end in reverse order, while pauses are merely counted.
 */
#include "exchange/LineOwner.h"

namespace exchange {

// m_claim is declared first, so the line is claimed before its busy flag and name are read for
// restoring.
LineOwner::LineOwner(Line &line, std::string_view what)
    : m_claim(line), m_line(line), m_before(line.busy), m_previousName(line.holderName)
{
    line.busy = 1;
    line.holderName = what;
}

LineOwner::~LineOwner()
{
    m_line.busy = m_before;
    m_line.holderName = m_before ? m_previousName : std::string_view();
}

bool LineOwner::held(const Line &line)
{
    return line.busy != 0;
}

std::string_view LineOwner::holder(const Line &line)
{
    return line.busy ? line.holderName : std::string_view();
}

PollPause::PollPause(Line &line) : m_line(line)
{
    ++line.pollPauses;
}

PollPause::~PollPause()
{
    --m_line.pollPauses;
}

bool PollPause::active(const Line &line)
{
    return line.pollPauses > 0;
}

}  // namespace exchange
