/*
 * Carries out what a tool asks of a controller: it settles and opens the port, finds and confirms
 * axes, runs single commands, judges listings and copies, and loads macro files. Failures come
 * back as an outcome code with words. Two things recur. A function that exchanges bytes holds a
 * LineClaim over its whole exchange, and since such functions call each other, claims on one line
 * have to nest. Bytes left over from one exchange, such as an echo or an ETX, would be read as the
 * next reply, so the input is cleared around the exchanges where they can occur.
 */
#include "exchange/Session.h"

#include "core/MacroFileIo.h"
#include "exchange/LineText.h"
#include "exchange/PortSettings.h"
#include "link/AxisSelect.h"
#include "link/CommandTables.h"
#include "link/Line.h"
#include "link/LinkErrorText.h"
#include "link/PortTable.h"
#include "link/SerialDevices.h"
#include "link/StagePresets.h"
#include "link/TextSlice.h"
#include "link/Translator.h"
#include "link/Transport.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <utility>

#include <poll.h>
#include <strings.h>

namespace exchange {

namespace {

// "COM3" (any case) gives 3; anything else 0.
int comNumber(const std::string &spec)
{
    // The length test comes first, so spec[3] exists. "com3" gives 3; "COM12" has five characters
    // and gives 0, as does a last character outside 1 to PortCount.
    if (spec.size() != 4 || ::strncasecmp(spec.c_str(), "COM", 3) != 0)
        return 0;
    const int n = spec[3] - '0';
    return n >= 1 && n <= PortCount ? n : 0;
}

}  // namespace

// Builds the table in layers: the environment's names first, then the settings file's over them. A
// port the environment sets keeps its name, and an empty assignment replaces nothing. The file is
// read anew at each call.
PortTable PortTableNow()
{
    PortTable names = PortTableFromEnvironment();
    const std::string path = SettingsFilePath();
    std::ifstream file(path, std::ios::binary);
    if (path.empty() || !file)
        return names;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const PortTable assigned = PortAssignments(text);
    for (int n = 1; n <= PortCount; ++n)
        if (!assigned[n].empty() && !PortSetByEnvironment(n))
            names[n] = assigned[n];
    return names;
}

// Tries the forms in turn: a COM name, then anything holding "://", then an absolute path. A
// refused `spec` sets only `error`, so a caller has to look at that before using number or path.
PortChoice ResolvePort(const std::string &spec)
{
    PortChoice choice;
    if (const int n = comNumber(spec)) {
        // Only a COM name needs the table (and the settings file); a path or URL given
        // directly is used as it is.
        choice.number = n;
        choice.path = PortTableNow()[static_cast<std::size_t>(n)];
        choice.name = "COM" + std::to_string(n) + " (" + choice.path + ")";
        return choice;
    }
    if (spec.find("://") != std::string::npos) {
        const auto address = transport::ParseNetAddress(spec);
        // An address that parses but names no host is refused as well.
        if (!address || address->host.empty()) {
            choice.error = spec + ": not a tcp://HOST:PORT, rfc2217://HOST:PORT or tls://HOST:PORT address";
            return choice;
        }
    } else if (spec.empty() || spec.front() != '/') {
        choice.error = spec + ": give COM1 to COM" + std::to_string(PortCount) +
                       ", a device path (/dev/ttyUSB0) or a tcp://, rfc2217:// or tls:// URL";
        return choice;
    }
    // A device or URL given directly takes the place of COM1.
    choice.number = 1;
    choice.path = spec;
    choice.name = spec;
    return choice;
}

namespace {

// Opens in two stages, and portOpened tells their failures apart: a failed init leaves it unset,
// while a failed setBuffer leaves it set with code and cause filled in.
PortOpen openPort(Line &line, int number, const std::string &portName)
{
    const LineClaim claim(line);
    PortOpen opened;
    const uint8_t r = line.init(static_cast<uint8_t>(number), portName);
    if (r != rs::Ok) {
        // The same words as the program's "RS232 Initialization failed" box.
        opened.code = r;
        // OpenPortWaiting looks at this cause: InUse is the one failure it tries again.
        opened.openCause = line.lastOpenError();
        opened.holders = line.lastOpenHolders();
        opened.cause = OpenFailureCause(r, opened.openCause, opened.holders, portName);
        return opened;
    }
    opened.portOpened = true;
    if (line.setBuffer() != rs::Ok) {
        opened.code = rs::SetBufferFailed;
        opened.cause = "the port's buffers cannot be set up";
    }
    return opened;
}

}  // namespace

PortOpen OpenPort(Line &line, int number)
{
    // PortNames is indexed only within 1 to PortCount; any other number goes to init with an empty
    // name.
    if (number < 1 || number > PortCount)
        return openPort(line, number, {});
    return openPort(line, number, PortNames[static_cast<std::size_t>(number)]);
}

PortOpen OpenPort(Line &line, const PortChoice &choice)
{
    return openPort(line, choice.number, choice.path);
}

// Changes only the line's state; nothing is sent.
void AddressLineAsItIs(Line &line)
{
    // Entry 0 of AxisConnected stands for that unnamed controller, so the monitor's poll
    // reads it.
    line.networkMode = 0;
    line.activeAxis = 0;
    line.axisConnected[0] = 1;
}

std::optional<Preset> PresetNamed(std::string_view name)
{
    struct Named {
        const char *name;
        Preset preset;
    };
    constexpr Named names[] = {
        {"none", Preset::None}, {"tarsis", Preset::Tarsis}, {"orvan", Preset::Orvan}, {"default", Preset::Default}};
    // The lengths have to be equal before the letters are compared, because strncasecmp looks at
    // no more than name.size() characters. Without that test "tar" would match "tarsis", and an
    // empty name would match the first row.
    for (const Named &n : names)
        if (name.size() == std::char_traits<char>::length(n.name) &&
            ::strncasecmp(name.data(), n.name, name.size()) == 0)
            return n.preset;
    return std::nullopt;
}

// A `network` of 16 or 4 picks a network search; any other value probes `singleAxis` alone. The
// claim covers the search and the final check together.
ScanOutcome ScanAsStart(Line &line, int network, uint8_t singleAxis, Preset preset, const ScanProgress &progress,
                        const std::function<bool()> &stop)
{
    const LineClaim claim(line);
    const SearchKind kind = network == 16  ? SearchKind::Network16
                            : network == 4 ? SearchKind::Network4
                                           : SearchKind::SingleAxis;
    line.stagePreset = static_cast<uint8_t>(preset);
    const ScanOutcome outcome = Scan(line, StartScanPlan(kind, singleAxis, preset), progress, stop);
    // The probes run downwards, so the active axis is now the lowest one found: with 7 and 3
    // answering it is 3. It is checked only after a complete search in network mode, and an
    // activeAxis of 0 means that nobody answered.
    if (!outcome.sendError && !outcome.stopped && line.networkMode && line.activeAxis)
        CheckAxis(line, line.activeAxis);
    return outcome;
}

// Asks "TB" and sorts what comes back. A failed send returns before any reading, and a failed read
// empties `line`. Text that is no reply stays in `line` with `answered` unset, so that
// AxisCheckOutcome can show it.
AxisCheck ConfirmAxis(Line &line)
{
    const LineClaim claim(line);
    AxisCheck check;
    // The echo of a command just sent may still be on its way.
    line.clearInputWhenQuiet();
    if ((check.sendError = line.sendString("TB\r")))
        return check;
    std::string &reply = check.line;
    if ((check.readError = line.getStringLF(reply)) != rs::Ok) {
        reply.clear();
        return check;
    }
    // With the echo on, the line holds "TB" (its CR dropped) in front of the reply.
    if (IsReplyTo("TB", reply)) {
        check.answered = true;
    } else if (reply.starts_with("TB") && IsReplyTo("TB", std::string_view(reply).substr(2))) {
        // The axis counts as answered although the echo came first: for "TB" two characters are
        // cut and the rest has to be a reply by itself. echoWasOn tells the caller how the
        // controller was found, before "EF" went out.
        check.answered = true;
        check.echoWasOn = true;
        line.sendString("EF\r");
    }
    // The reply's ETX (and the echo of "EF") would lie in front of the next reply.
    line.clearInputWhenQuiet();
    return check;
}

// The order of the cases decides the words. Text that arrived is shown in preference to a read
// error, and an empty line is told as plain silence, without a driver code.
Outcome AxisCheckOutcome(const AxisCheck &check, const std::string &who)
{
    if (check.sendError)
        return {OutcomeCode::LineFailed,
                "the query of " + who + " could not be sent (" + LinkErrorText(check.sendError) + ")"};
    if (!check.answered && !check.line.empty())
        return {OutcomeCode::LineFailed, who + " did not answer TB with a reply: " + Shown(check.line)};
    if (!check.answered && check.readError && check.readError != rs::EmptyLine)
        return {OutcomeCode::LineFailed, who + " did not answer (" + LinkErrorText(check.readError) + ")"};
    if (!check.answered)
        return {OutcomeCode::LineFailed, who + " did not answer"};
    return {};
}

// Puts a ConfirmAxis before and after the listing. Of the listing itself only a stop, a send error
// and a bad number are judged here, so an axis that was silent from the start, or fell silent on
// the way, shows up in one of the two checks.
ConfirmedListing ReadConfirmedListing(Line &line, const std::string &who,
                                      const std::function<void(const ListingEvent &)> &onEvent,
                                      const std::function<bool()> &stop)
{
    const LineClaim claim(line);
    ConfirmedListing read;
    // Each call overwrites outcome and driverCode, so the later check is the one that stands. A
    // send error takes precedence over a read error.
    const auto confirmed = [&line, &read, &who] {
        const AxisCheck check = ConfirmAxis(line);
        read.outcome = AxisCheckOutcome(check, who);
        read.driverCode = check.sendError ? check.sendError : check.readError;
        return read.outcome.ok();
    };
    if (!confirmed())
        return read;
    std::string badNumber;
    read.listing = ReadListing(
        line, ListingReader::File,
        [&](const ListingEvent &event) {
            // The words for a bad number are taken as the event passes; they become the outcome's
            // words below.
            if (event.kind == ListingEvent::Kind::BadNumber)
                badNumber = NoteOf(event).text;
            if (onEvent)
                onEvent(event);
        },
        stop);
    // The outcome is still the ok of the first check here, so a caller has to look at `stopped` as
    // well.
    if ((read.stopped = read.listing.stopped))
        return read;
    if (read.listing.failed()) {
        read.outcome = {OutcomeCode::LineFailed,
                        "reading the macros failed (" + LinkErrorText(read.listing.sendError) + ")"};
        read.driverCode = read.listing.sendError;
        return read;
    }
    if (read.listing.badNumber) {
        read.outcome = {OutcomeCode::Negative, badNumber};
        return read;
    }
    // The result needs no test: a failure is already in read.outcome, and the listing stays in
    // `read` beside it.
    confirmed();
    return read;
}

namespace {

// Slots 1, 4 and 7 give "1 4 7"; an empty list gives "none", so the sentence around it still
// reads.
std::string slotList(const std::vector<int> &slots)
{
    std::string text;
    for (const int n : slots)
        text += (text.empty() ? "" : " ") + std::to_string(n);
    return text.empty() ? "none" : text;
}

}  // namespace

// The tests go from the earliest end of a copy to the latest. A stop is looked at before
// complete(), so that macros it left unsent are reported with `stopCode` and not as a failed line.
// The read-back counts only when copy.verified is set.
Outcome FinishCopy(Line &line, const CopyOutcome &copy, OutcomeCode stopCode, const std::string &who)
{
    if (!copy.refused.empty())
        return {OutcomeCode::BadFile, copy.refused + "; nothing was sent"};
    if (copy.stopped || copy.verifyStopped)
        return {stopCode, std::string("stopped") + (copy.verifyStopped ? " before the read-back" : "") +
                              ": macros sent: " + slotList(copy.sentSlots) +
                              "; not sent: " + slotList(copy.notSentSlots)};
    if (!copy.complete())
        return {OutcomeCode::LineFailed, (copy.clearFailed ? "clearing failed, " : "") + std::to_string(copy.notSent) +
                                             " of " + std::to_string(copy.macros) + " macro(s) not sent"};
    if (copy.verified && copy.readBack.failed())
        return {OutcomeCode::LineFailed,
                "reading the controller back failed (" + LinkErrorText(copy.readBack.error()) + ")"};
    if (copy.verified && (copy.readBack.badNumber || !copy.verification.passed())) {
        // An axis that went silent during the read-back could look like one holding the wrong
        // macros. It is asked once more, so that a dead line gives LineFailed (exit status 3) and
        // only an answering axis gives NotVerified (1).
        if (const Outcome check = AxisCheckOutcome(ConfirmAxis(line), who); !check.ok())
            return check;
        return {OutcomeCode::NotVerified, macro::VerificationText(copy.verification)};
    }
    return {};
}

namespace {

bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool PortHungUp(const Line &line)
{
    if (line.portHandle() < 0)
        return false;
    // No events asked: a hang-up or an error is told anyway. A network port's handle is
    // no descriptor (POLLNVAL): its end is not seen here.
    pollfd p{line.portHandle(), 0, 0};
    // The timeout of 0 makes this return at once. A result of 1 is not enough, since POLLNVAL
    // counts as an event too; hence the look at revents.
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

// Tests the shape of a reply against the query's table entry: one head character, a colon, then a
// value of the query's kind. `normalised` has to be in the form ClassifyCommand takes; a text that
// is no query has no valid reply.
bool IsReplyTo(std::string_view normalised, std::string_view line)
{
    const Classification c = ClassifyCommand(normalised);
    // Three characters at least, so `value` below is never empty and its front() can be read.
    if (c.kind != CommandKind::Query || line.size() < 3 || line[1] != ':')
        return false;
    // Entries count from 1: entry 1 is QueryCommands[0].
    const QueryCommand &query = QueryCommands[static_cast<std::size_t>(c.entry - 1)];
    const char head = line[0];
    if (query.head ? head != query.head : !((head >= 'A' && head <= 'Z') || (head >= 'a' && head <= 'z')))
        return false;
    const std::string_view value = line.substr(2);
    if (query.value == ReplyValue::Text)
        return std::all_of(value.begin(), value.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; });
    if (query.value == ReplyValue::Digits)
        return allDigits(value);
    // One sign at most is dropped: "+0000012345" leaves ten digits and passes, "+-5" fails on the
    // second sign, and "-" alone fails because allDigits refuses an empty text.
    const std::string_view digits = value.front() == '+' || value.front() == '-' ? value.substr(1) : value;
    return allDigits(digits) && digits.size() <= 11;
}

// Normalises the text, guards its bytes, then classifies it. What is left goes one of three ways:
// a query, whose reply must have the right shape; a stop, which needs a position; or a motion
// command, where a driver code means that it was not sent.
CommandResult RunCommand(Line &line, const std::string &text)
{
    const LineClaim claim(line);
    CommandResult result;
    const LineBytes guarded = ForLine(NormaliseCommand(text));
    if (!guarded.ok()) {
        result.outcome = {OutcomeCode::Refused,
                          "\"" + Shown(text) + "\" holds " + guarded.refusal + "; nothing was sent"};
        return result;
    }
    const std::string &t = guarded.bytes;
    const Classification c = ClassifyCommand(t);
    if (IsCompound(t) || c.kind == CommandKind::NotFound || !NumberRangeRefusal(t).empty()) {
        // translate supplies the words of the refusal, which serve both as the reply and in the
        // outcome.
        result.reply = translate(line, t);
        result.outcome = {OutcomeCode::Refused, "\"" + Shown(text) + "\": " + result.reply};
        return result;
    }
    if (c.kind == CommandKind::Query) {
        // After a command without a reply, its echo (a controller with its echo on) may
        // still be on its way; it would come in front of the reply.
        if (std::exchange(line.unansweredSent, false))
            line.clearInputWhenQuiet();
        const QueryReply reply = SendQuery(line, t);
        if (reply.code == rs::EmptyLine) {
            result.outcome = {OutcomeCode::LineFailed, "\"" + t + "\" got an empty reply"};
        } else if (reply.code != rs::Ok) {
            result.outcome = {OutcomeCode::LineFailed, "\"" + t + "\" " +
                                                           (reply.sendFailed ? "could not be sent" : "got no reply") +
                                                           " (" + LinkErrorText(reply.code) + ")"};
        } else if (IsReplyTo(t, reply.line)) {
            result.reply = reply.line;
        } else if (reply.line.starts_with(t) && IsReplyTo(t, std::string_view(reply.line).substr(t.size()))) {
            result.reply = reply.line.substr(t.size());  // behind the echo of the query
        } else {
            result.outcome = {OutcomeCode::LineFailed,
                              "the reply to \"" + t + "\" is not a reply: " + Shown(reply.line)};
        }
        return result;
    }
    // Set before the send, for a stop and a motion command alike, so it holds even when the send
    // fails. The next query here takes it back and clears the input first.
    line.unansweredSent = true;
    if (c.kind == CommandKind::Stop) {
        const StopReply stop = StopMotor(line, t);
        result.reply = stop.text;
        if (!stop.position)
            result.outcome = {OutcomeCode::LineFailed,
                              "no position could be read to stop at; the motion was aborted (AB)"};
        return result;
    }
    const MotionReply motion = SendMotion(line, t);
    result.reply = motion.text;
    if (motion.code)
        result.outcome = {OutcomeCode::LineFailed,
                          "\"" + t + "\" could not be sent (" + LinkErrorText(motion.code) + ")"};
    return result;
}

// Recognises a refusal by its words, so these texts have to stay equal to the translator's. rfind
// from position 0 tests the start only: "ERROR" further inside a reply does not count.
bool TranslatorRefused(std::string_view translated)
{
    return translated == "command not found" || translated == "no compound commands in this mode" ||
           translated.rfind("ERROR", 0) == 0;
}

// Waits for a first byte with getChar, then gathers whatever follows until the line has been quiet
// for InterByteMs. The bytes are returned as they came, with CR, LF and ETX.
StraightReply SendStraight(Line &line, const std::string &command)
{
    const LineClaim claim(line);
    StraightReply reply;
    if ((reply.sendError = line.sendString(command + "\r")))
        return reply;
    uint8_t first = 0;
    if (const uint8_t r = line.getChar(first); r != rs::Ok) {
        // Only GetCharRead is kept as an error. Any other code leaves `bytes` empty and readError
        // unset, and RunStraight then decides whether silence was acceptable.
        if (r == rs::GetCharRead)
            reply.readError = r;
        return reply;
    }
    reply.bytes += static_cast<char>(first);
    for (;;) {
        // A count over MaxRead is taken in several rounds, each adding to `bytes`.
        if (const uint32_t waiting = line.inQueue()) {
            std::string more;
            if (line.getBuffer(more, static_cast<uint16_t>(std::min<uint32_t>(waiting, rs::MaxRead))) ==
                rs::GetBufferRead)
                break;
            reply.bytes += more;
            continue;
        }
        // An empty queue may be just a gap between two bytes, so it is looked at again after a
        // pause; a byte that came meanwhile starts another round.
        WaitMs(rs::InterByteMs);
        if (line.inQueue() == 0)
            break;
    }
    return reply;
}

// Sends the text as given once ForLine accepts it. Unlike RunCommand it refuses neither compound
// nor unknown commands; the normalised form serves only to tell whether silence is a failure.
StraightResult RunStraight(Line &line, const std::string &command)
{
    StraightResult result;
    const LineBytes guarded = ForLine(command);
    if (!guarded.ok()) {
        result.outcome = {OutcomeCode::Refused,
                          "\"" + Shown(command) + "\" holds " + guarded.refusal + "; nothing was sent"};
        return result;
    }
    const StraightReply reply = SendStraight(line, guarded.bytes);
    // Copied before the errors are judged, so that a caller gets a partial reply too.
    result.bytes = reply.bytes;
    if (reply.sendError) {
        result.outcome = {OutcomeCode::LineFailed,
                          "\"" + command + "\" could not be sent (" + LinkErrorText(reply.sendError) + ")"};
    } else if (reply.readError) {
        result.outcome = {OutcomeCode::LineFailed, "the line failed while \"" + command + "\" was answered (" +
                                                       LinkErrorText(reply.readError) + ")"};
    } else if (reply.bytes.empty() && ClassifyCommand(NormaliseCommand(guarded.bytes)).kind == CommandKind::Query) {
        result.outcome = {OutcomeCode::LineFailed, "\"" + command + "\" got no reply"};
    } else if (!reply.bytes.empty() && !reply.bytes.ends_with("\n") && !reply.bytes.ends_with("\n\x03")) {
        // A whole reply ends with LF, or with LF and ETX; anything else was cut off.
        result.outcome = {OutcomeCode::LineFailed, "the reply to \"" + command + "\" stops inside a line"};
    }
    return result;
}

// "A\r\n\nB\r\n\x03" gives "A", an empty line and "B": CR and ETX are dropped wherever they stand,
// and empty lines are kept.
std::vector<std::string> ReplyLines(std::string_view bytes)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : bytes) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r' && c != '\x03') {
            line += c;
        }
    }
    // Text behind the last LF still counts as a line; a closing ETX alone adds none.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

namespace {

// What the file manager's reader (macro::ReadFile) passes over in silence, line by line
// with the file's line numbers, following the reader's own rules: a number below 0 or
// over 31, a slot defined twice (the later line wins), a text over the controller's
// length (cut); and why a line stops the reading (a byte order mark, a '#' line, a
// number that does not convert).
struct FileLineNotes {
    std::vector<std::string> warnings;
    std::string error;  // the line that stops the reading, with its reason
};

// Only describes the lines; the table itself comes from macro::ReadFile. Both walk the same bytes,
// so a change to the reader's rules has to be made here too, or the warnings would tell of
// something else than what was loaded.
FileLineNotes fileLineNotes(std::string_view bytes)
{
    constexpr std::string_view zeroTag = "[MACZERO]";
    constexpr std::size_t slotPrefix = 6;  // "[MC07]" once the spaces are gone
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    FileLineNotes notes;
    std::array<int, macro::SlotCount> definedAt{};
    int number = 0;
    for (std::string line : macro::FileLines(bytes)) {
        ++number;
        const std::string at = "line " + std::to_string(number) + ": ";
        if (line.empty())
            continue;
        // Removed before anything is looked up by position: "[MC 07] AB" becomes "[MC07]AB", with
        // the number at characters 4 and 5 and the text from 7 on.
        std::erase(line, ' ');
        if (number == 1 && line.starts_with(bom)) {
            // The reader takes the mark for text: the line is no comment any more.
            if (CharsFromTo(line, 2, 2) != "/") {
                notes.error = at + "the file starts with a UTF-8 byte order mark (EF BB BF); save it without one";
                return notes;
            }
        }
        // Only the second character is looked at, which is how "//" is recognised.
        if (CharsFromTo(line, 2, 2) == "/")
            continue;
        long n = 0;
        std::string text;
        if (line.starts_with(zeroTag)) {
            // A text of less than two characters defines nothing: the tag has nine, so a line of
            // ten or fewer is passed over. The slot lines below follow the same rule, with six and
            // seven.
            if (line.size() <= zeroTag.size() + 1)
                continue;
            text = line.substr(zeroTag.size());
        } else {
            if (line.size() <= slotPrefix + 1)
                continue;
            const std::string field = CharsFromTo(line, 4, 5);
            const std::optional<long> parsed = macro::WholeNumber(field);
            if (!parsed) {
                notes.error = line.starts_with('#') ? at + "'#' does not start a comment in a macro file; '//' does"
                                                    : at + "macro number \"" + field + "\" is not a number";
                return notes;
            }
            n = *parsed;
            text = CharsFrom(line, slotPrefix + 1);
        }
        if (n < 0) {
            notes.warnings.push_back(at + "macro number " + std::to_string(n) + " is below 0, not used");
            continue;
        }
        if (n > macro::HighestMacro) {
            notes.warnings.push_back(at + "macro " + std::to_string(n) + " is over " +
                                     std::to_string(macro::HighestMacro) + ", not used");
            continue;
        }
        int &first = definedAt[static_cast<std::size_t>(n)];
        if (first)
            notes.warnings.push_back(at + "macro " + std::to_string(n) + " is defined again (first on line " +
                                     std::to_string(first) + "); this line is used");
        else
            first = number;
        // The length is counted without the spaces, which are gone by now.
        if (text.size() > macro::TextMax)
            notes.warnings.push_back(at + "macro " + std::to_string(n) + " has " + std::to_string(text.size()) +
                                     " characters; the controller keeps " + std::to_string(macro::TextMax) +
                                     ", the rest is cut");
    }
    return notes;
}

}  // namespace

MacroFileLoad LoadMacroFile(const std::string &path)
{
    const macro::FileBytes file = macro::ReadFileBytes(path);
    if (!file.error.empty()) {
        MacroFileLoad load;
        load.error = path + ": " + file.error;
        return load;
    }
    return LoadMacroFileBytes(path, file.bytes);
}

// `path` only stands in front of the messages; no file is opened here. An error returns with notes
// and table unfilled.
MacroFileLoad LoadMacroFileBytes(const std::string &path, const std::string &bytes)
{
    MacroFileLoad load;
    const macro::FileBytes file{bytes, {}};
    const macro::FileRead read = macro::ReadFile(file.bytes);
    const FileLineNotes lines = fileLineNotes(file.bytes);
    // Either reading can refuse the file. The words of fileLineNotes are preferred, as they name
    // the line.
    if (read.badNumber || !lines.error.empty()) {
        load.error = path + ": " +
                     (lines.error.empty() ? "macro number \"" + read.badField + "\" is not a number" : lines.error);
        return load;
    }
    for (const std::string &warning : lines.warnings)
        load.notes.push_back(path + ": " + warning);
    // cutAt counts from 0 and the message from 1: an offset of 99 is told as byte 100.
    if (read.cutAt)
        load.notes.push_back(path + ": ends early: an end-of-file mark (byte 0x1A) at byte " +
                             std::to_string(*read.cutAt + 1) + " of " + std::to_string(file.bytes.size()) +
                             "; nothing after it was read");
    load.table = read.table;
    return load;
}

// An empty result means that the table can be written. Slots 2 and 9 would give "macro 2, 9 holds
// …".
std::string CannotBeFiled(const macro::Table &table)
{
    const std::vector<int> bad = macro::SlotsTheFileCannotCarry(table);
    if (bad.empty())
        return {};
    std::string slots;
    for (const int n : bad)
        slots += (slots.empty() ? "" : ", ") + std::to_string(n);
    return "macro " + slots + " holds a byte that a macro file cannot carry (0x1A, CR or LF)";
}

std::string MacroFileNow(const macro::Table &table)
{
    // Date and time come from one reading of the clock, so they cannot fall on two sides of
    // midnight. Their form follows the program's locale (%x and %X).
    const std::time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char date[64], time[64];
    std::strftime(date, sizeof date, "%x", &local);
    std::strftime(time, sizeof time, "%X", &local);
    return macro::WriteFile(table, date, time);
}

// The flag is true for the note that ends the listing and false for a macro merely left out. Other
// events give an empty note.
ListingNote NoteOf(const ListingEvent &event)
{
    using Kind = ListingEvent::Kind;
    if (event.kind == Kind::OverRange)
        return {"the controller listed macro " + std::to_string(event.number) + ", over 31: not used", false};
    if (event.kind == Kind::BadNumber)
        return {"the controller listed a macro numbered \"" + event.field + "\", not a number: the listing stops there",
                true};
    return {};
}

const char *SlotStateName(macro::SlotState state)
{
    switch (state) {
    case macro::SlotState::Identical: return "identical";
    case macro::SlotState::Different: return "different";
    case macro::SlotState::OnlyInFile: return "only-in-file";
    case macro::SlotState::OnlyInController: return "only-in-controller";
    // Leaves the switch for the return below, which also gives a value outside the enum a name.
    case macro::SlotState::Empty: break;
    }
    return "empty";
}

}  // namespace exchange
