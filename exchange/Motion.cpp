#include "exchange/Motion.h"

#include "exchange/LineOwner.h"
#include "link/Line.h"
#include "link/LinkErrorText.h"

#include <charconv>
#include <thread>

namespace exchange {

std::optional<long> ParseStatusReply(std::string_view line)
{
    if (line.size() < 3 || line.substr(0, 2) != "S:")
        return std::nullopt;
    std::string_view number = line.substr(2);
    const bool negative = number.front() == '-';
    if (number.front() == '+' || negative)
        number.remove_prefix(1);
    long value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return negative ? -value : value;
}

StatusRead ReadStatus(Line &line)
{
    StatusRead read;
    line.clearInput();
    if ((read.code = line.sendString("TS\r")))
        return read;
    if ((read.code = line.getStringLF(read.reply)))
        return read;
    // The reply's ETX comes behind its LF: taken off the line with it, so that a reader
    // that does not discard first (the position poll) starts on a clean line.
    line.clearInputWhenQuiet();
    read.word = ParseStatusReply(read.reply);
    return read;
}

MoveWait WaitForMoveEnd(Line &line, std::chrono::milliseconds limit, const std::function<bool()> &stopRequested)
{
    using Clock = std::chrono::steady_clock;
    const LineOwner owner(line, "move wait");
    const auto start = Clock::now();
    MoveWait wait;
    for (auto next = start;; next += std::chrono::milliseconds(MovePollMs)) {
        wait.last = ReadStatus(line);
        wait.waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (!wait.last.ok()) {
            wait.end = WaitEnd::Failed;
            return wait;
        }
        if (!wait.last.moving()) {
            wait.end = WaitEnd::Ended;
            return wait;
        }
        if (Clock::now() - start >= limit) {
            wait.end = WaitEnd::TimedOut;
            return wait;
        }
        // On the poll's beat, never past the time limit; a stop request ends the pause
        // early only through the check after it (the tools' signals interrupt sleeps).
        const auto until = std::min(next + std::chrono::milliseconds(MovePollMs), start + limit);
        std::this_thread::sleep_until(until);
        if (stopRequested && stopRequested()) {
            wait.end = WaitEnd::Stopped;
            return wait;
        }
    }
}

std::string StatusFailureText(const StatusRead &read)
{
    if (read.code == rs::EmptyLine)
        return "an empty reply to TS";
    if (read.code)
        return "no status read (" + LinkErrorText(read.code) + ")";
    return "not a status reply to TS: \"" + read.reply + "\"";
}

}  // namespace exchange
