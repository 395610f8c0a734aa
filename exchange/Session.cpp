#include "exchange/Session.h"

#include "core/MacroFileIo.h"
#include "link/AxisSelect.h"
#include "link/LinkErrorText.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "link/StagePresets.h"
#include "link/Transport.h"

#include <algorithm>
#include <ctime>

#include <strings.h>

namespace exchange {

namespace {

// "COM3" (any case) gives 3; anything else 0.
int comNumber(const std::string &spec)
{
    if (spec.size() != 4 || ::strncasecmp(spec.c_str(), "COM", 3) != 0)
        return 0;
    const int n = spec[3] - '0';
    return n >= 1 && n <= PortCount ? n : 0;
}

}  // namespace

PortChoice ResolvePort(const std::string &spec)
{
    LoadPortNames();
    PortChoice choice;
    if (const int n = comNumber(spec)) {
        choice.number = n;
        choice.name = "COM" + std::to_string(n) + " (" + PortNames[n] + ")";
        return choice;
    }
    if (spec.find("://") != std::string::npos) {
        const auto address = transport::ParseNetAddress(spec);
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
    PortNames[1] = spec;
    choice.name = spec;
    return choice;
}

PortOpen OpenPort(int number)
{
    ComPort = static_cast<uint8_t>(number);
    const uint8_t r = RS_init(ComPort);
    // The same words as the program's "RS232 Initialization failed" box.
    if (r != rs::Ok)
        return {r, OpenFailureCause(r, RS_lastOpenError())};
    if (RS_setBuffer() != rs::Ok)
        return {rs::SetBufferFailed, "the port's buffers cannot be set up"};
    return {};
}

void AddressLineAsItIs()
{
    // Entry 0 of AxisConnected stands for that unnamed controller, so the monitor's poll
    // reads it.
    NetworkMode = 0;
    ActiveAxis = 0;
    AxisConnected[0] = 1;
}

std::optional<uint8_t> PresetNamed(std::string_view name)
{
    struct Named {
        const char *name;
        int item;  // the item of the start screen's list
    };
    constexpr Named names[] = {{"none", 0}, {"tarsis", 1}, {"orvan", 2}, {"default", 3}};
    for (const Named &n : names)
        if (name.size() == std::char_traits<char>::length(n.name) &&
            ::strncasecmp(name.data(), n.name, name.size()) == 0)
            return PresetForStageOption(n.item);
    return std::nullopt;
}

ScanOutcome ScanAsStart(int network, uint8_t singleAxis, uint8_t preset, const ScanProgress &progress)
{
    const int option = network == 16 ? 2 : network == 4 ? 1 : 0;
    StagePreset = preset;
    const ScanOutcome outcome = Scan(StartScanPlan(option, singleAxis, StagePreset), progress);
    if (!outcome.sendError && NetworkMode && ActiveAxis)
        CheckAxis(ActiveAxis);
    return outcome;
}

bool TranslatorRefused(std::string_view translated)
{
    return translated == "command not found" || translated == "no compound commands in this mode" ||
           translated.rfind("ERROR", 0) == 0;
}

StraightReply SendStraight(const std::string &command)
{
    StraightReply reply;
    if ((reply.sendError = RS_sendString(command + "\r")))
        return reply;
    uint8_t first = 0;
    if (RS_getChar(first) != rs::Ok)
        return reply;
    reply.bytes += static_cast<char>(first);
    for (;;) {
        if (const uint32_t waiting = RS_inQueue()) {
            std::string more;
            if (RS_getBuffer(more, static_cast<uint16_t>(std::min<uint32_t>(waiting, rs::MaxRead))) ==
                rs::GetBufferRead)
                break;
            reply.bytes += more;
            continue;
        }
        WaitMs(rs::InterByteMs);
        if (RS_inQueue() == 0)
            break;
    }
    return reply;
}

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
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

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

MacroFileLoad LoadMacroFileBytes(const std::string &path, const std::string &bytes)
{
    MacroFileLoad load;
    const macro::FileBytes file{bytes, {}};
    const macro::FileRead read = macro::ReadFile(file.bytes);
    if (read.badNumber) {
        load.error = path + ": macro number \"" + read.badField + "\" is not a number";
        return load;
    }
    for (const long n : read.overRange)
        load.notes.push_back(path + ": macro " + std::to_string(n) + " is over 31, not used");
    if (read.cutAt)
        load.notes.push_back(path + ": ends early: an end-of-file mark (byte 0x1A) at byte " +
                             std::to_string(*read.cutAt + 1) + " of " + std::to_string(file.bytes.size()) +
                             "; nothing after it was read");
    load.table = read.table;
    return load;
}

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
    const std::time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char date[64], time[64];
    std::strftime(date, sizeof date, "%x", &local);
    std::strftime(time, sizeof time, "%X", &local);
    return macro::WriteFile(table, date, time);
}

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
    case macro::SlotState::Empty: break;
    }
    return "empty";
}

}  // namespace exchange
