/*
 * Retries opening a port against a steady-clock deadline, so a change of the wall clock does not
 * alter the wait.
 */
#include "exchange/PortWait.h"

#include "link/Line.h"

#include <thread>

namespace exchange {

PortOpen OpenPortWaiting(Line &line, const PortChoice &choice, std::chrono::milliseconds wait,
                         const std::function<bool()> &stopRequested)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        PortOpen opened = OpenPort(line, choice);
        if (opened.ok() || opened.openCause != OpenCause::InUse || std::chrono::steady_clock::now() >= until ||
            (stopRequested && stopRequested()))
            return opened;
        line.close();
        // Cut at the deadline: with 30 ms left it sleeps 30, then one last try follows.
        std::this_thread::sleep_until(
            std::min(std::chrono::steady_clock::now() + std::chrono::milliseconds(PortRetryMs), until));
    }
}

}  // namespace exchange
