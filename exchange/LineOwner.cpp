#include "exchange/LineOwner.h"

#include "link/SharedState.h"

namespace exchange {

namespace {
std::string_view holderName;
int pauses = 0;
}  // namespace

LineOwner::LineOwner(std::string_view what) : m_before(RS_busy), m_previousName(holderName)
{
    RS_busy = 1;
    holderName = what;
}

LineOwner::~LineOwner()
{
    RS_busy = m_before;
    holderName = m_before ? m_previousName : std::string_view();
}

bool LineOwner::held()
{
    return RS_busy != 0;
}

std::string_view LineOwner::holder()
{
    return RS_busy ? holderName : std::string_view();
}

PollPause::PollPause()
{
    ++pauses;
}

PollPause::~PollPause()
{
    --pauses;
}

bool PollPause::active()
{
    return pauses > 0;
}

}  // namespace exchange
