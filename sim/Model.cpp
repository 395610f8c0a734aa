/*
 * Simulates a serial line of motion controllers: bytes go in with a time stamp, and echoes,
 * replies and hang-ups come out as Output records. Received bytes pick a controller by address and
 * collect into a line, which is split into commands and executed against that controller's state.
 * Macros run through the same parser and executor, but on their own clock. Nothing moves by
 * itself: each call brings the axes up to the given time by integrating the profile and the
 * following error, so time must be advanced before state is read. Positions are kept in physical
 * coordinates, and a movable origin turns them into the values reported.
 */
#include "sim/Model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace sim {
namespace {

constexpr double EdgePosition = -20000;     // physical position of the edge FE finds
constexpr double LimitPosition = 10000000;  // physical positions of the limit switches
constexpr double MacroStep = 0.001;         // one servo cycle
constexpr double FlashWrite = 1.0;          // UD inside a macro holds the macro this long
constexpr long LongMax = 2147483647L;
constexpr long ValueMax = 9999999999L;  // what ten digits hold
constexpr std::size_t ReceivedCap = 16u << 20;
constexpr std::size_t CommandLogCap = 100000;

// NaN gives 0. The clamp comes before the rounding because llround has no defined result for
// values outside its range.
long clampValue(double v)
{
    if (!(v == v))
        return 0;
    return static_cast<long>(std::llround(std::clamp(v, -double(ValueMax), double(ValueMax))));
}

// Builds 13 characters: letter, colon, sign and ten digits. numeric('P', -42) is "P:-0000000042",
// and the CR LF ETX added by reply makes it a 16-byte record.
std::string numeric(char letter, long v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c:%c%010ld", letter, v < 0 ? '-' : '+', std::min(v < 0 ? -v : v, ValueMax));
    return buf;
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Gains of the simulated servo loop: following error = lag of the actual position
// behind the profile, driven towards ka * acceleration + kv * velocity with time
// constant tau. Higher DP shrinks the lag and speeds the response; DI (with a
// non-zero integration limit DL) removes most of the velocity lag; DD slows the
// response a little, as more damping does.
struct Gains {
    double ka, kv, tau;
};
Gains gains(const Settings &s)
{
    // DP counts as at least 1, which keeps the divisions below finite. With DP 10 and DI and DD 0,
    // ka is 0.0025, kv 0.02 and tau 0.015 s. DI 4 with DL 500 gives an integral of 2 and divides
    // kv by 3; from DL 1000 on, DI counts in full.
    const double kp = std::max<double>(static_cast<double>(s["DP"]), 1.0);
    const double integral =
        s["DL"] > 0 ? static_cast<double>(s["DI"]) * std::min(1.0, static_cast<double>(s["DL"]) / 1000.0) : 0;
    return {1.0 / (40.0 * kp), 1.0 / (5.0 * kp * (1.0 + integral)), 0.15 / kp + static_cast<double>(s["DD"]) * 1e-4};
}

}  // namespace

Line::Line(const std::vector<int> &axes, Memory memory, std::string memoryFile, double now)
    : m_memory(std::move(memory)), m_memoryFile(std::move(memoryFile)), m_now(now)
{
    for (int a : axes) {
        // Axis numbers out of range and repeated ones are passed over silently, so each axis has
        // at most one controller.
        if (a < 1 || a > MaxAxis || find(a))
            continue;
        Controller k;
        k.axis = a;
        m_ctl.push_back(std::move(k));
    }
    for (Controller &k : m_ctl)
        powerUp(k, now, false);
}

bool Line::hasAxis(int axis) const
{
    return std::any_of(m_ctl.begin(), m_ctl.end(), [&](const Controller &k) { return k.axis == axis; });
}

Line::Controller *Line::find(int axis)
{
    for (Controller &k : m_ctl)
        if (k.axis == axis)
            return &k;
    return nullptr;
}

const Line::Controller &Line::at(int axis) const
{
    for (const Controller &k : m_ctl)
        if (k.axis == axis)
            return k;
    throw std::out_of_range("no controller at axis " + std::to_string(axis));
}

// Puts a controller into its switched-on state with what UD last stored, or defaults if nothing
// was. Working settings and macros not stored are lost. With reset false the position and clock
// start afresh; with reset true the stage keeps its place and the clock runs on.
void Line::powerUp(Controller &k, double now, bool reset)
{
    const auto stored = m_memory.find(k.axis);
    if (stored != m_memory.end()) {
        k.set = stored->second.settings;
        k.macros = stored->second.macros;
    } else {
        k.set = Settings{};
        k.macros = {};
    }
    k.macro = -1;
    k.waitStop = false;
    k.echo = true;
    k.motorOn = false;
    k.brakeOn = false;
    k.feTrip = false;
    k.findingEdge = false;
    if (reset) {
        // The stage stays where it is; the reset controller counts from 0 again.
        k.rest = actual(k);
        k.origin = k.rest;
    } else {
        k.rest = k.origin = 0;
        k.t = now;
    }
    k.moving = false;
    k.profile = Profile();
    k.fe = 0;
    k.target = k.rest;
    k.boot = now;
    // Macro 0 starts by itself. This comes last because startMacro sets macro and waitStop, which
    // are cleared above.
    if (k.macros[0].size())
        startMacro(k, 0, now);
}

// --- receiving -------------------------------------------------------------

void Line::receive(std::string_view bytes, double now, std::vector<Output> &out)
{
    if (m_vanished)
        return;
    // Dropping the older half and adding at most half the cap keeps m_received within ReceivedCap.
    // m_receivedTotal still counts every byte.
    if (m_received.size() + bytes.size() > ReceivedCap)
        m_received.erase(0, m_received.size() / 2);
    m_received.append(bytes.substr(0, ReceivedCap / 2));
    m_receivedTotal += bytes.size();
    // Time catches up first, so that the commands in these bytes meet the axes where they are now.
    advance(now, out);
    std::string echo;
    // Echo is gathered and sent as one piece. It has to go out before the selection changes, or it
    // would count as another controller's, and before a line runs, so that it precedes the reply.
    auto flushEcho = [&] {
        if (!echo.empty() && m_selected >= 0)
            send(m_ctl[static_cast<std::size_t>(m_selected)], echo, out);
        echo.clear();
    };
    for (char c : bytes) {
        if (m_vanished)
            break;
        // The byte after 0x01 is taken as an address whatever it is. One that matches no
        // controller deselects all, and the bytes that follow are ignored until the next 0x01. An
        // unfinished line is dropped.
        if (m_selecting) {
            flushEcho();
            m_selecting = false;
            m_selected = -1;
            for (std::size_t i = 0; i < m_ctl.size(); ++i)
                if (Addresses[m_ctl[i].axis - 1] == c)
                    m_selected = static_cast<int>(i);
            m_line.clear();
            m_overflow = false;
            continue;
        }
        if (c == '\x01') {
            m_selecting = true;
            continue;
        }
        if (m_selected < 0)
            continue;
        Controller &k = m_ctl[static_cast<std::size_t>(m_selected)];
        if (c == '\r') {
            if (k.echo)
                echo += c;
            flushEcho();
            std::string line = std::move(m_line);
            // A moved-from string has no specified content, so it is cleared explicitly.
            m_line.clear();
            m_overflow = false;
            k.log.push_back(line);
            if (k.log.size() > CommandLogCap)
                k.log.pop_front();
            k.macro = -1;  // any line stops a running macro
            if (faultOn(Fault::Vanish, k.axis) || (faultOn(Fault::VanishInListing, k.axis) && line == "TM")) {
                std::vector<Output> full;
                // The command takes full effect, but its output goes to a side list. Half of the
                // reply bytes, rounded down, reach the line before the hang-up: 8 of a 16-byte TP
                // record. After that receive and advance do nothing.
                runLine(k, line, now, full);
                std::string replyBytes;
                for (const Output &o : full)
                    if (o.kind == Output::Kind::Reply)
                        replyBytes += o.bytes;
                if (!replyBytes.empty())
                    out.push_back({Output::Kind::Reply, replyBytes.substr(0, replyBytes.size() / 2)});
                out.push_back({Output::Kind::HangUp, {}});
                m_vanished = true;
                break;
            }
            runLine(k, line, now, out);
            continue;
        }
        // Past the cap the rest of the line is lost, as in a full receive buffer: not
        // kept and not echoed. LF is dropped so that a terminal sending CR LF works.
        if (m_line.size() >= MaxLine) {
            // CR was handled above, so an overfull line can still be ended, and the part that was
            // kept is executed.
            m_overflow = true;
            continue;
        }
        if (k.echo)
            echo += c;
        if (c != '\n')
            m_line += c;
    }
    flushEcho();
}

void Line::send(Controller &k, std::string bytes, std::vector<Output> &out)
{
    if (bytes.empty() || faultOn(Fault::Silent, k.axis))
        return;
    out.push_back({Output::Kind::Echo, std::move(bytes)});
}

// --- parsing and executing --------------------------------------------------

bool Line::nextCommand(std::string_view line, std::size_t &pos, Command &cmd)
{
    // Reads one command from pos and leaves pos at the comma behind it. The next call consumes
    // that comma and returns an empty command, so "MN,MR100" takes three calls: MN, empty, MR with
    // 100. An empty mnemonic means nothing to execute; false means that only blanks were left.
    const std::size_t n = line.size();
    auto skipBlanks = [&] {
        while (pos < n && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
    };
    auto skipToComma = [&] {
        while (pos < n && line[pos] != ',')
            ++pos;
    };
    cmd = Command();
    skipBlanks();
    if (pos >= n)
        return false;
    if (line[pos] == ',') {
        ++pos;
        return true;
    }
    if (pos + 1 >= n || !isLetter(line[pos]) || !isLetter(line[pos + 1])) {
        skipToComma();
        return true;
    }
    cmd.mnemonic = {static_cast<char>(std::toupper(static_cast<unsigned char>(line[pos]))),
                    static_cast<char>(std::toupper(static_cast<unsigned char>(line[pos + 1])))};
    pos += 2;
    skipBlanks();
    // A separate position is used so that a sign without a digit is not consumed. In "MR-" the
    // minus stays at pos and is then treated as trailing junk, which voids the command.
    std::size_t p = pos;
    bool negative = false;
    if (p < n && (line[p] == '+' || line[p] == '-'))
        negative = line[p++] == '-';
    if (p < n && isDigit(line[p])) {
        long v = 0;
        while (p < n && isDigit(line[p])) {
            v = std::min(v * 10 + (line[p] - '0'), LongMax + 1);  // saturates, never overflows
            ++p;
        }
        cmd.hasArg = true;
        // v saturates at 2147483648, which is valid only with a minus sign; a positive value is
        // cut to 2147483647.
        cmd.arg = negative ? -v : std::min(v, LongMax);
        pos = p;
    }
    skipBlanks();
    if (cmd.mnemonic == "MD") {
        // The macro text is the rest of the line, commas and all.
        if (pos < n && line[pos] == ',')
            cmd.text = std::string(line.substr(pos + 1));
        else if (pos < n)
            cmd.mnemonic.clear();
        pos = n;
        return true;
    }
    if (pos < n && line[pos] != ',') {
        cmd.mnemonic.clear();  // trailing junk: not a command
        skipToComma();
    }
    return true;
}

void Line::runLine(Controller &k, std::string_view line, double now, std::vector<Output> &out)
{
    // Commands run in order, and a voided one does not stop those after it. Only RT ends the line
    // early.
    std::size_t pos = 0;
    Command c;
    while (nextCommand(line, pos, c))
        if (!c.mnemonic.empty() && exec(k, c, now, out, false) == Flow::EndLine)
            break;
    // A macro started by EM or RT runs at once up to its first wait, so that a
    // line right behind it (the program sends EF after RT) finds its first moves done.
    runMacro(k, now, out);
}

void Line::startMacro(Controller &k, int n, double now)
{
    // A number out of range or an empty macro changes nothing, so a macro that is already running
    // goes on.
    if (n < 0 || n >= MacroCount || k.macros[static_cast<std::size_t>(n)].empty())
        return;
    k.macro = n;
    // A copy is run, so MD may rewrite the macro while it is running without disturbing pc or the
    // text.
    k.macroText = k.macros[static_cast<std::size_t>(n)];
    k.pc = 0;
    k.resumeAt = now;
    k.waitStop = false;
}

// Carries out one command, trying the settings table first. Unknown mnemonics, and commands that
// lack the argument they need, are ignored without a reply. WS, WA and RP work only inside a
// macro. For a macro, now is the time the command was due, not the time of the call.
Line::Flow Line::exec(Controller &k, const Command &c, double now, std::vector<Output> &out, bool inMacro)
{
    const std::string &m = c.mnemonic;
    const long a = c.arg;
    const bool arg = c.hasArg;
    if (const auto i = findSetting(&SettingRow::name, m)) {
        // A value below the setting's minimum is raised to it, not refused.
        if (arg)
            k.set.values[*i] = std::max(a, SettingTable[*i].minimum);
    } else if (m == "LN")
        k.set.limitsOn = true;
    else if (m == "LF")
        k.set.limitsOn = false;
    else if (m == "LH")
        k.set.limitsHigh = true;
    else if (m == "LL")
        k.set.limitsHigh = false;
    else if (m == "EF")
        k.echo = false;
    else if (m == "EN")
        k.echo = true;
    else if (m == "BN") {
        if (k.moving)
            halt(k);
        k.brakeOn = true;
    } else if (m == "BF")
        k.brakeOn = false;
    else if (m == "MN") {
        // Switching on holds the stage where it stands.
        if (!k.motorOn)
            halt(k);
        // If the motor was already on, a move in progress continues; the trip flag is cleared
        // either way.
        k.motorOn = true;
        k.feTrip = false;
    } else if (m == "MF") {
        halt(k);
        k.motorOn = false;
    } else if (m == "AB")
        halt(k);
    else if (m == "ST") {
        if (k.moving) {
            const ProfilePoint p = k.profile.at(k.t);
            // The axis is still moving after this, slowing down at SA from its present speed, and
            // the target becomes the point where it will stop. Clearing findingEdge keeps that
            // point from being taken for the edge.
            k.profile = Profile::stop(k.t, p.position, p.velocity, static_cast<double>(k.set["SA"]));
            k.target = k.profile.target();
            k.findingEdge = false;
        }
    } else if (m == "MA") {
        if (arg)
            move(k, k.origin + static_cast<double>(a), now);
    } else if (m == "MR") {
        if (arg) {
            // The distance counts from the last target, not from the actual position, so the
            // following error does not add up: MR100 sent twice ends 200 beyond the first target.
            // The clamp keeps the target within what MA could also name.
            const double user =
                std::clamp(k.target - k.origin + static_cast<double>(a), -double(LongMax), double(LongMax));
            move(k, k.origin + std::round(user), now);
        }
    } else if (m == "GH")
        move(k, k.origin, now);
    else if (m == "FE") {
        move(k, EdgePosition, now);
        // Set after move, which clears the flag. integrate places the origin when the axis
        // arrives. If the axis already stands at the edge there is no move to wait for, and the
        // origin is set at once.
        if (k.moving)
            k.findingEdge = true;
        else if (k.motorOn && !k.brakeOn && std::fabs(actual(k) - EdgePosition) < 0.5)
            k.origin = EdgePosition;
    } else if (m == "DH") {
        // At rest, halt first brings the target to where the stage stands, so no leftover
        // following error remains between the two. During a move only the origin shifts; profile
        // and target are physical positions and stay valid.
        if (!k.moving)
            halt(k);
        k.origin = actual(k);
    } else if (m == "UD") {
        // Memory is updated before the file is written, so RT finds the new values even if the
        // file could not be saved. That failure shows up only in m_notices.
        m_memory[k.axis] = StoredAxis{k.set, k.macros};
        k.udDone = true;
        std::string problem;
        if (!m_memoryFile.empty() && !saveMemory(m_memoryFile, m_memory, problem))
            m_notices.push_back("UD of axis " + std::to_string(k.axis) + " not stored: " + problem);
        if (inMacro)
            k.resumeAt = now + FlashWrite;
    } else if (m == "RT") {
        powerUp(k, now, true);
        // The rest of the line is dropped, as it would be by a controller that has just restarted.
        return Flow::EndLine;
    } else if (m == "MD") {
        // The insert is tested last, so that only an MD with a valid number and a text uses up the
        // single loss per axis.
        if (arg && a >= 0 && a < MacroCount && !c.text.empty() && faultOn(Fault::DropMacro, k.axis) &&
            m_macroDropped.insert(k.axis).second) {
            // Lost as if the line had garbled it: the controller keeps what it had.
        } else if (arg && a >= 0 && a < MacroCount)
            k.macros[static_cast<std::size_t>(a)] = c.text.substr(0, MacroMax);
    } else if (m == "RM") {
        // Clears the working macros only; those stored by UD come back with RT.
        for (std::string &s : k.macros)
            s.clear();
        if (inMacro)
            k.macro = -1;
    } else if (m == "EM") {
        // The clamp makes the conversion to int harmless, and -1 and 99 are still out of range for
        // startMacro.
        if (arg)
            startMacro(k, static_cast<int>(std::clamp(a, -1L, 99L)), now);
    } else if (inMacro && m == "WS") {
        k.waitStop = true;
    } else if (inMacro && m == "WA") {
        if (arg)
            k.resumeAt = now + static_cast<double>(std::max(a, 0L)) / 1000.0;
    } else if (inMacro && m == "RP") {
        k.pc = 0;
    } else if (m == "TP" || m == "TF" || m == "TB" || m == "TT" || m == "TD" || m == "TE" || m == "TS" || m == "TI" ||
               m == "CS" || m == "TV" || m == "VE" || m == "TM" || m == "TZ" || findSetting(&SettingRow::tell, m)) {
        reply(k, m, out);
    }
    return Flow::Next;
}

// --- macros -------------------------------------------------------------------

bool Line::needsTicks() const
{
    // Only macros need regular calls. A move does not, because integrate catches up on any elapsed
    // time at the next call.
    return std::any_of(m_ctl.begin(), m_ctl.end(), [](const Controller &k) { return k.macro >= 0; });
}

void Line::runMacro(Controller &k, double now, std::vector<Output> &out)
{
    // Runs every command that is due by now, each at its own time resumeAt. A late call therefore
    // still spaces the commands as their waits demand: after WA500 at 2.0 s the next one runs at
    // 2.5 s, even if now is 3.0 s.
    while (k.macro >= 0) {
        if (k.waitStop) {
            // Integrates no further than the end of the profile, so that k.t is the moment of the
            // stop and the next command starts there, not at now. A limit or a trip may end the
            // move earlier.
            if (k.moving)
                integrate(k, std::min(now, k.profile.end()));
            if (k.moving)
                return;
            k.resumeAt = std::max(k.resumeAt, k.t);
            k.waitStop = false;
        }
        if (k.resumeAt > now)
            return;
        const double t = k.resumeAt;
        // Brings the stage to the time at which the command acts.
        integrate(k, t);
        if (k.pc >= k.macroText.size()) {
            k.macro = -1;
            return;
        }
        Command c;
        std::size_t pos = k.pc;
        nextCommand(k.macroText, pos, c);
        // Stored before exec, because RP, EM and RT set pc themselves and must have the last word.
        k.pc = pos;
        k.resumeAt = t;
        // Replies of a macro reach the line only while its controller is selected.
        std::vector<Output> replies;
        if (!c.mnemonic.empty())
            exec(k, c, t, replies, true);
        // Commands that jump cost one servo cycle, so that a loop without waits
        // (RP, EM of itself, RT in macro zero) runs at 1 kHz instead of spinning.
        if (c.mnemonic == "RP" || c.mnemonic == "EM" || c.mnemonic == "RT")
            k.resumeAt = std::max(k.resumeAt, t + MacroStep);
        if (m_selected >= 0 && &m_ctl[static_cast<std::size_t>(m_selected)] == &k)
            for (Output &o : replies)
                out.push_back(std::move(o));
    }
}

void Line::advance(double now, std::vector<Output> &out)
{
    if (m_vanished)
        return;
    // An earlier time than the last one is ignored; the clock never runs backwards.
    m_now = std::max(m_now, now);
    for (Controller &k : m_ctl) {
        // Macros go first. integrate only moves forward, so going straight to m_now would pass the
        // times at which macro commands are due.
        runMacro(k, m_now, out);
        integrate(k, m_now);
    }
}

// --- motion ---------------------------------------------------------------------

double Line::physical(const Controller &k) const
{
    return k.moving ? k.profile.at(k.t).position : k.rest;
}

bool Line::switchActive(const Controller &k, int direction) const
{
    // With LH a pressed switch is active; with LL an unpressed one is. Under LL both directions
    // therefore read active in the middle of the travel, and with limits on every move is refused
    // there.
    const double p = actual(k);
    const bool pressed = direction > 0 ? p >= LimitPosition : p <= -LimitPosition;
    // The simulated stage's switches close (go high) when pressed.
    return k.set.limitsHigh ? pressed : !pressed;
}

void Line::halt(Controller &k)
{
    // Read first, while profile and following error still describe the stage. The stop is
    // immediate, without deceleration, and the motor state is left alone.
    k.rest = actual(k);
    k.fe = 0;
    k.moving = false;
    k.profile = Profile();
    k.target = k.rest;
    k.findingEdge = false;
}

void Line::move(Controller &k, double target, double now)
{
    integrate(k, now);
    // A refused move leaves the target and any move in progress as they were.
    if (!k.motorOn || k.brakeOn)
        return;
    const double from = k.moving ? k.profile.at(k.t).position : k.rest;
    const int direction = target > from ? 1 : (target < from ? -1 : 0);
    // Only the switch in the direction of travel counts, so the stage can be driven back off a
    // pressed one.
    if (k.set.limitsOn && direction != 0 && switchActive(k, direction))
        return;
    const ProfilePoint p = k.moving ? k.profile.at(k.t) : ProfilePoint{k.rest, 0, 0};
    k.target = target;
    k.findingEdge = false;
    // Planning starts from the present position and velocity, so a new target during a move takes
    // over without a stop.
    k.profile = Profile::plan(k.t, p.position, p.velocity, target, static_cast<double>(k.set["SV"]),
                              static_cast<double>(k.set["SA"]));
    // An empty profile means there is nothing to travel: the axis is at the target already.
    if (k.profile.empty()) {
        k.rest = target;
        k.moving = false;
    } else {
        k.moving = true;
    }
}

void Line::evolveFe(Controller &k, double h, double a, double v0)
{
    if (!k.motorOn) {
        k.fe = 0;
        return;
    }
    // Exact solution of fe' = (ka*a + kv*v(t) - fe) / tau with v(t) = v0 + a*t.
    const Gains g = gains(k.set);
    // At constant speed the error settles at kv * v0. With kv 0.02 and a speed of 10000 that is
    // 200, of which about 126 is reached after one tau.
    const double alpha = g.ka * a + g.kv * v0;
    const double beta = g.kv * a;
    const double e = std::exp(-h / g.tau);
    k.fe = alpha + beta * h - beta * g.tau + (k.fe - alpha + beta * g.tau) * e;
    if (std::fabs(k.fe) < 1e-9)
        k.fe = 0;
}

void Line::integrate(Controller &k, double t)
{
    while (k.t < t) {
        if (!k.moving) {
            // At rest there is no acceleration or speed, so a single step covers the whole
            // interval, however long.
            evolveFe(k, t - k.t, 0, 0);
            k.t = t;
            return;
        }
        // A step never crosses a segment boundary, because evolveFe assumes constant acceleration.
        // The 1 ms limit sets how often the following error and the limit switches are checked.
        const double stepEnd = std::min({t, k.t + 0.001, k.profile.segmentEnd(k.t)});
        const ProfilePoint p = k.profile.at(k.t);
        evolveFe(k, stepEnd - k.t, p.acceleration, p.velocity);
        k.t = stepEnd;
        // The following error is not cleared on arrival; it decays in later steps, so the stage
        // settles after the profile has ended.
        if (k.t >= k.profile.end()) {
            k.moving = false;
            k.rest = k.profile.target();
            k.profile = Profile();
            if (k.findingEdge)
                k.origin = k.rest;
            k.findingEdge = false;
        }
        // SM 0 turns this check off.
        if (k.motorOn && k.set["SM"] > 0 && std::fabs(k.fe) > static_cast<double>(k.set["SM"])) {
            // Following error beyond SM: the controller switches the motor off.
            halt(k);
            k.motorOn = false;
            k.feTrip = true;
            continue;
        }
        if (k.moving && k.set.limitsOn) {
            // Taken from the velocity, not the target, since a move may first have to brake and
            // turn round.
            const double v = k.profile.at(k.t).velocity;
            const int direction = v > 0 ? 1 : (v < 0 ? -1 : 0);
            if (direction != 0 && switchActive(k, direction))
                halt(k);
        }
    }
}

// --- replies ----------------------------------------------------------------------

std::string Line::listingForm(std::string_view text)
{
    // Rewrites each number with a sign and at least seven digits and copies the rest:
    // "MR-50,WA100" becomes "MR-0000050,WA+0000100". Leading zeros are dropped before padding,
    // longer numbers keep all their digits, and a sign without a digit behind it is copied as it
    // is.
    std::string out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        char sign = '+';
        if ((text[i] == '+' || text[i] == '-') && i + 1 < n && isDigit(text[i + 1])) {
            sign = text[i++];
        } else if (!isDigit(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t j = i;
        while (j < n && isDigit(text[j]))
            ++j;
        std::string_view digits = text.substr(i, j - i);
        while (!digits.empty() && digits.front() == '0')
            digits.remove_prefix(1);
        out += sign;
        if (digits.size() < 7)
            out.append(7 - digits.size(), '0');
        out += digits;
        i = j;
    }
    return out;
}

long Line::tell(const Controller &k, const std::string &m) const
{
    // Positions are reported relative to the origin. The state is that of the last integration;
    // nothing is advanced here.
    const double pos = actual(k) - k.origin;
    if (m == "TP")
        return clampValue(pos);
    if (m == "TF")
        return clampValue(k.fe);
    if (const auto i = findSetting(&SettingRow::tell, m))
        return k.set.values[*i];
    if (m == "TT")
        return clampValue(k.target - k.origin);
    if (m == "TD")
        return clampValue(physical(k) - k.origin);
    // The difference of two rounded values, so that TE always equals TT minus TP as reported.
    if (m == "TE")
        return clampValue(k.target - k.origin) - clampValue(pos);
    if (m == "TV")
        return clampValue(k.moving ? k.profile.at(k.t).velocity : 0.0);
    // Milliseconds since power-up or RT, starting again from 0 after 2147483647.
    if (m == "TI")
        return static_cast<long>(std::floor((k.t - k.boot) * 1000.0)) % (LongMax + 1);
    if (m == "CS") {
        // Adds the bytes of all macros, macro 0 included, modulo 65536; a single macro "AB" gives
        // 65 + 66 = 131.
        long sum = 0;
        for (const std::string &s : k.macros)
            for (unsigned char c : s)
                sum += c;
        return sum % 65536;
    }
    if (m == "TS") {
        // One bit per condition: motor on, limits on and high, and echo on, with nothing else set,
        // give 1 + 8 + 16 + 512 = 537.
        long s = 0;
        if (k.motorOn)
            s |= 1;
        if (k.moving)
            s |= 2;
        if (k.brakeOn)
            s |= 4;
        if (k.set.limitsOn)
            s |= 8;
        if (k.set.limitsHigh)
            s |= 16;
        if (switchActive(k, 1))
            s |= 32;
        if (switchActive(k, -1))
            s |= 64;
        if (k.feTrip)
            s |= 128;
        if (k.macro >= 0)
            s |= 256;
        if (k.echo)
            s |= 512;
        return s;
    }
    return 0;
}

void Line::reply(Controller &k, const std::string &m, std::vector<Output> &out)
{
    if (faultOn(Fault::Silent, k.axis))
        return;
    std::string text;
    if (m == "TM") {
        const bool bad = faultOn(Fault::BadListing, k.axis);
        if (bad)
            text += "MC 00:MR+0000004\r\nMC 40:MR+0000002\r\nMC -5:MR+0000003\r\n";
        // Macro 0 is left out here and shown by TZ. Neither listing ends with ETX, and without
        // macros there is no reply at all.
        for (int n = 1; n < MacroCount; ++n) {
            const std::string &s = k.macros[static_cast<std::size_t>(n)];
            if (s.empty())
                continue;
            char head[16];  // room for any int: g++ at -O1 does not see that n is 1 to 31
            std::snprintf(head, sizeof head, "MC %02d:", n);
            text += head + listingForm(s) + "\r\n";
        }
        if (bad)
            text += "MC ?x:MR+0000001\r\n";
    } else if (m == "TZ") {
        if (!k.macros[0].empty())
            text = "MZ00:" + listingForm(k.macros[0]) + "\r\n";
    } else {
        std::string body;
        if (m == "TB") {
            char buf[8];
            std::snprintf(buf, sizeof buf, "B:%04d", k.axis);
            body = faultOn(Fault::EmptyTb, k.axis) ? "" : buf;
        } else if (m == "VE") {
            body = "N:VELTRA-SIM 1.00";
        } else {
            static const std::pair<const char *, char> heads[] = {{"TP", 'P'}, {"TF", 'F'}, {"TT", 'T'},
                                                                  {"TD", 'D'}, {"TE", 'E'}, {"TS", 'S'},
                                                                  {"TI", 'I'}, {"CS", 'C'}, {"TV", 'R'}};
            for (const auto &[name, letter] : heads)
                if (m == name)
                    body = numeric(letter, tell(k, m));
            if (const auto i = findSetting(&SettingRow::tell, m))
                body = numeric(SettingTable[*i].head, tell(k, m));
            const bool tp = m == "TP", tf = m == "TF";
            // Three characters and the last four digits make 7, or 10 bytes with CR LF ETX:
            // "P:+0000001234" becomes "P:+1234". The garbled form keeps the full 16 bytes. If
            // several of these faults are on, short wins over garbled and garbled over X.
            if ((tp && faultOn(Fault::ShortTp, k.axis)) || (tf && faultOn(Fault::ShortTf, k.axis)))
                body = body.substr(0, 3) + body.substr(body.size() - 4);
            else if ((tp && faultOn(Fault::GarbledTp, k.axis)) || (tf && faultOn(Fault::GarbledTf, k.axis)))
                body = body.substr(0, 2) + "#GARBLE#%?!";
            else if ((tp && faultOn(Fault::BadTp, k.axis)) || (tf && faultOn(Fault::BadTf, k.axis)))
                body[0] = 'X';
        }
        // The 300 characters do not include the CR LF ETX that follows.
        if (faultOn(Fault::LongReply, k.axis) && body.size() < 300)
            body.append(300 - body.size(), '~');
        text = body + "\r\n\x03";
    }
    // Where there is nothing to answer, the junk of the faults below is not sent either.
    if (text.empty())
        return;
    std::string prefix;
    // The length is given because the text starts with a NUL, at which a plain conversion would
    // end.
    if (faultOn(Fault::Garbage, k.axis))
        prefix += std::string("\x00\xFF\n#\x7F\x1B\n\x02junk\n\x00", 14);
    if (faultOn(Fault::Flood, k.axis)) {
        for (int i = 0; i < 1300; ++i)
            prefix += static_cast<char>('A' + i % 26);
    }
    out.push_back({Output::Kind::Reply, prefix + text});
}

// --- faults, log, accessors ------------------------------------------------------

void Line::setFault(Fault f, int axis, bool on)
{
    if (f == Fault::DropMacro)
        m_macroDropped.clear();  // each switching on drops one macro again
    // Axis 0 stands for all axes. Switching off with 0 also removes the entries of single axes,
    // while switching off one axis leaves an entry for all in force.
    if (on) {
        m_faults.insert({f, axis});
    } else if (axis == 0) {
        std::erase_if(m_faults, [&](const std::pair<Fault, int> &e) { return e.first == f; });
    } else {
        m_faults.erase({f, axis});
    }
}

bool Line::faultOn(Fault f, int axis) const
{
    return m_faults.count({f, 0}) || m_faults.count({f, axis});
}

std::vector<std::string> Line::commands(int axis) const
{
    const Controller &k = at(axis);
    return {k.log.begin(), k.log.end()};
}

void Line::clearLog()
{
    m_received.clear();
    m_receivedTotal = 0;
    for (Controller &k : m_ctl)
        k.log.clear();
}

long Line::position(int axis) const
{
    return tell(at(axis), "TP");
}
long Line::followingError(int axis) const
{
    return tell(at(axis), "TF");
}
bool Line::echo(int axis) const
{
    return at(axis).echo;
}
bool Line::motorOn(int axis) const
{
    return at(axis).motorOn;
}
bool Line::moving(int axis) const
{
    return at(axis).moving;
}
bool Line::stored(int axis) const
{
    // True once UD has run, even if the file could not be written; RT does not reset it.
    return at(axis).udDone;
}

long Line::setting(int axis, std::string_view m) const
{
    const Settings &s = at(axis).set;
    if (const auto i = findSetting(&SettingRow::name, m))
        return s.values[*i];
    throw std::invalid_argument("no setting " + std::string(m));
}

std::string Line::macro(int axis, int n) const
{
    if (n < 0 || n >= MacroCount)
        throw std::out_of_range("no macro " + std::to_string(n));
    return at(axis).macros[static_cast<std::size_t>(n)];
}

void Line::setMacro(int axis, int n, std::string text)
{
    // Called for its exception alone: past this line find cannot return null.
    at(axis);
    if (n < 0 || n >= MacroCount)
        throw std::out_of_range("no macro " + std::to_string(n));
    // A CR would end the line in an MD command, and loadMemory refuses a macro that holds one.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    find(axis)->macros[static_cast<std::size_t>(n)] = text.substr(0, MacroMax);
}

}  // namespace sim
