/*
 * Asks the controller for numbers one query at a time and decides from them whether a move has
 * ended. ReadNumber makes a single exchange, ReadMotion chains three of them, and WaitForMoveEnd
 * repeats that on a fixed beat until enough readings in a row are at the target. The settings that
 * judge a reading come from an option text checked against a table. Failures travel up as values,
 * a driver code or a missing number, which ReadFailureText puts into words.
 */
#include "exchange/Motion.h"

#include "exchange/LineOwner.h"
#include "exchange/LineText.h"
#include "exchange/Session.h"
#include "link/Line.h"
#include "link/LinkErrorText.h"

#include <charconv>
#include <thread>

namespace exchange {

std::string ApplyMotionSettings(std::string_view text, MotionSettings &settings)
{
    // Items are applied to a copy, so a bad third item leaves the first two without effect.
    MotionSettings changed = settings;
    for (bool more = !text.empty(); more;) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        // `more` follows the comma, not the remaining text: "trip-bit=5," leaves an empty last
        // item, which is refused.
        more = comma != std::string_view::npos;
        text = more ? text.substr(comma + 1) : std::string_view();
        const auto equals = item.find('=');
        const std::string_view name = item.substr(0, equals);
        const MotionSetting *setting = nullptr;
        for (const MotionSetting &s : MotionSettingTable)
            if (s.name == name)
                setting = &s;
        std::string names;
        for (const MotionSetting &s : MotionSettingTable)
            names += (names.empty() ? "" : ", ") + std::string(s.name);
        if (!setting || equals == std::string_view::npos)
            return "\"" + std::string(item) + "\": give NAME=NUMBER, NAME one of " + names;
        const std::string_view number = item.substr(equals + 1);
        long value = 0;
        // The conversion must use up the whole item: "5x", " 5" and "+5" are all refused, as is 32
        // for a bit number.
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (number.empty() || error != std::errc() || end != number.data() + number.size() || value < setting->min ||
            value > setting->max)
            return "\"" + std::string(item) + "\": " + std::string(name) + " is a whole number " +
                   std::to_string(setting->min) + " to " + std::to_string(setting->max);
        changed.*(setting->field) = value;
    }
    settings = changed;
    return {};
}

bool MotorOn(long word, const MotionSettings &settings)
{
    // With the default bits 0 and 7, a word of 129 (128 + 1) reads as motor on and tripped.
    return (word >> settings.motorOnBit) & 1;
}

bool FollowingErrorTripped(long word, const MotionSettings &settings)
{
    return (word >> settings.tripBit) & 1;
}

std::optional<long> ParseNumberReply(std::string_view query, std::string_view line)
{
    if (!IsReplyTo(query, line))
        return std::nullopt;
    std::string_view number = line.substr(2);
    // from_chars takes no '+', so the sign is removed first and applied at the end: "-0012" gives
    // -12.
    const bool negative = number.front() == '-';
    if (number.front() == '+' || negative)
        number.remove_prefix(1);
    long value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return negative ? -value : value;
}

NumberRead ReadNumber(Line &line, std::string_view query)
{
    NumberRead read;
    read.query = std::string(query);
    // Bytes left from an earlier exchange would otherwise be read as the answer to this query.
    line.clearInput();
    if ((read.code = line.sendString(read.query + "\r")))
        return read;
    if ((read.code = line.getStringLF(read.reply)))
        return read;
    // The reply's ETX comes behind its LF: taken off the line with it, so that a reader
    // that does not discard first (the position poll) starts on a clean line.
    line.clearInputWhenQuiet();
    // Code 0 without a value therefore means a line arrived but was no numeric reply.
    read.value = ParseNumberReply(query, read.reply);
    return read;
}

StatusRead ReadStatus(Line &line)
{
    return ReadNumber(line, "TS");
}

MotionRead ReadMotion(Line &line)
{
    MotionRead motion;
    // TE must stay last: MotionRead::ok() recognises a full reading by it. After a failure the
    // values not reached stay 0.
    for (auto [query, value] :
         {std::pair{"TD", &motion.dynamicTarget}, std::pair{"TT", &motion.target}, std::pair{"TE", &motion.error}}) {
        motion.last = ReadNumber(line, query);
        if (!motion.last.ok())
            break;
        *value = *motion.last.value;
    }
    return motion;
}

MoveWait WaitForMoveEnd(Line &line, std::chrono::milliseconds limit, const std::function<bool()> &stopRequested,
                        const MotionSettings &settings)
{
    using Clock = std::chrono::steady_clock;
    // Held through the pauses too, so PollOnce returns busy for the whole wait.
    const LineOwner owner(line, "move wait");
    const auto start = Clock::now();
    MoveWait wait;
    long settled = 0;  // readings at the target in a row
    // Beats are counted from the start, so the time a reading takes does not add up. A limit of
    // 250 ms aims for readings at 0, 100, 200 and 250.
    for (auto next = start;; next += std::chrono::milliseconds(MovePollMs)) {
        wait.last = ReadMotion(line);
        wait.waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (!wait.last.ok()) {
            wait.end = WaitEnd::Failed;
            return wait;
        }
        // One reading off target starts the count again: in, out, in, in counts 1, 0, 1, 2.
        settled = wait.last.atTarget(settings) ? settled + 1 : 0;
        if (settled >= settings.settleReads) {
            wait.end = WaitEnd::Ended;
            return wait;
        }
        // Checked after the reading, so even a zero limit makes one, and a move that settles on
        // the last reading counts as ended.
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

std::string ReadFailureText(const NumberRead &read)
{
    // Tested before the general case, because EmptyLine is a nonzero code as well.
    if (read.code == rs::EmptyLine)
        return "an empty reply to " + read.query;
    if (read.code)
        return "no answer to " + read.query + " (" + LinkErrorText(read.code) + ")";
    return "not a reply to " + read.query + ": \"" + Shown(read.reply) + "\"";
}

}  // namespace exchange
