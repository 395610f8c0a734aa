#include "exchange/PortWait.h"

#include "link/SerialDriver.h"

#include <thread>

namespace exchange {

PortOpen OpenPortWaiting(int number, std::chrono::milliseconds wait, const std::function<bool()> &stopRequested)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        PortOpen opened = OpenPort(number);
        if (opened.ok() || RS_lastOpenError() != OpenCause::InUse || std::chrono::steady_clock::now() >= until ||
            (stopRequested && stopRequested()))
            return opened;
        RS_close();
        std::this_thread::sleep_until(
            std::min(std::chrono::steady_clock::now() + std::chrono::milliseconds(PortRetryMs), until));
    }
}

}  // namespace exchange
