/*
 * Translates a stop signal to the outcome code whose table row gives the exit status: SIGTERM
 * becomes Terminated, hence 143.
 */
#include "exchange/Outcome.h"

#include <csignal>

namespace exchange {

OutcomeCode StopCodeOf(int signal)
{
    switch (signal) {
    case SIGINT: return OutcomeCode::Interrupted;
    case SIGHUP: return OutcomeCode::HungUp;
    case SIGPIPE: return OutcomeCode::PipeClosed;
    case SIGTERM: return OutcomeCode::Terminated;
    default: return OutcomeCode::Ok;
    }
}

}  // namespace exchange
