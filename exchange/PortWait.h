// Opening a port that another program may be holding for a while (a deploy script
// waiting for the operator program to let go of the line).
#pragma once

#include "exchange/Session.h"

#include <chrono>
#include <functional>

namespace exchange {

// How often a busy port is tried again.
inline constexpr int PortRetryMs = 100;

// Opens the port `choice` names as OpenPort does; while another program holds it, tries again
// every PortRetryMs until `wait` has passed or `stopRequested` says so. Any other
// failure ends it at once. The outcome is that of the last try.
PortOpen OpenPortWaiting(Line &line, const PortChoice &choice, std::chrono::milliseconds wait,
                         const std::function<bool()> &stopRequested = {});

}  // namespace exchange
