// Keeps the two timer-driven polls off the line while a macro exchange runs: they
// skip their turn while RS_busy is set. The previous value comes back at the end, so
// an exchange started from inside a poll's box leaves that poll's flag alone.
#pragma once

#include "link/SharedState.h"

class LineGuard
{
public:
    LineGuard() : m_before(RS_busy) { RS_busy = 1; }
    ~LineGuard() { RS_busy = m_before; }
    LineGuard(const LineGuard &) = delete;
    LineGuard &operator=(const LineGuard &) = delete;

private:
    uint8_t m_before;
};
