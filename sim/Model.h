// The device model: a line of up to MaxAxis simulated controllers, bytes in and bytes
// out, with time passed in as seconds on a steady clock. No threads, no I/O apart
// from writing the permanent memory file on UD.
#pragma once

#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/Fault.h"
#include "sim/Memory.h"
#include "sim/Profile.h"

namespace sim {

struct Output {
    enum class Kind {
        Echo,    // echo of received bytes: goes out at once
        Reply,   // a reply: goes out after the turnaround
        HangUp,  // the line vanishes once everything before it is out
    };
    Kind kind;
    std::string bytes;
};

class Line
{
public:
    static constexpr std::size_t MaxLine = 255;  // bytes kept of one command line
    static constexpr char Addresses[] = "0123456789ABCDEF";
    static_assert(sizeof Addresses - 1 == MaxAxis);

    // axes: numbers 1..MaxAxis (address Addresses[axis - 1]); memory: what the file held.
    Line(const std::vector<int> &axes, Memory memory, std::string memoryFile, double now);

    // Bytes received from the client at time now (seconds, never going back).
    void receive(std::string_view bytes, double now, std::vector<Output> &out);
    // Runs motion and macros up to now; macros may produce replies.
    void advance(double now, std::vector<Output> &out);
    // A macro runs somewhere, so advance wants calling about every millisecond.
    bool needsTicks() const;
    bool vanished() const { return m_vanished; }

    // axis 0 = every axis. Switching a fault off for axis 0 clears it for all axes.
    void setFault(Fault f, int axis, bool on);
    bool faultOn(Fault f, int axis) const;

    const std::string &received() const { return m_received; }
    std::size_t receivedTotal() const { return m_receivedTotal; }
    std::vector<std::string> commands(int axis) const;
    void clearLog();
    std::vector<std::string> takeNotices() { return std::exchange(m_notices, {}); }

    // State as of the last receive/advance. Throws std::out_of_range for an axis
    // that is not on the line, std::invalid_argument for an unknown setting name.
    bool hasAxis(int axis) const;
    long position(int axis) const;
    long followingError(int axis) const;
    long setting(int axis, std::string_view mnemonic) const;
    std::string macro(int axis, int n) const;
    void setMacro(int axis, int n, std::string text);
    bool echo(int axis) const;
    bool motorOn(int axis) const;
    bool moving(int axis) const;
    bool stored(int axis) const;

    // The listing form of a macro text: every number as a sign and at least seven digits.
    static std::string listingForm(std::string_view text);

private:
    struct Controller {
        int axis = 0;
        Settings set;
        std::array<std::string, MacroCount> macros;
        bool echo = true, motorOn = false, brakeOn = false, feTrip = false, udDone = false;
        double t = 0, boot = 0;
        // Positions are physical counts; what the controller reports is minus `origin`.
        double rest = 0, origin = 0, fe = 0, target = 0;
        bool moving = false, findingEdge = false;
        Profile profile;
        // Running macro: a copy of its text, the next command's offset, when it goes on.
        int macro = -1;
        std::string macroText;
        std::size_t pc = 0;
        double resumeAt = 0;
        bool waitStop = false;
        std::deque<std::string> log;
    };
    struct Command {
        std::string mnemonic;
        bool hasArg = false;
        long arg = 0;
        std::string text;  // MD: the macro text
    };
    enum class Flow { Next, EndLine };

    Controller *find(int axis);
    const Controller &at(int axis) const;
    static bool nextCommand(std::string_view line, std::size_t &pos, Command &cmd);
    void runLine(Controller &k, std::string_view line, double now, std::vector<Output> &out);
    Flow exec(Controller &k, const Command &c, double now, std::vector<Output> &out, bool inMacro);
    void runMacro(Controller &k, double now, std::vector<Output> &out);
    void startMacro(Controller &k, int n, double now);
    void integrate(Controller &k, double t);
    void evolveFe(Controller &k, double h, double a, double v0);
    double physical(const Controller &k) const;
    double actual(const Controller &k) const { return physical(k) - k.fe; }
    bool switchActive(const Controller &k, int direction) const;
    void halt(Controller &k);
    void move(Controller &k, double target, double now);
    void powerUp(Controller &k, double now, bool reset);
    void reply(Controller &k, const std::string &mnemonic, std::vector<Output> &out);
    void send(Controller &k, std::string bytes, std::vector<Output> &out);
    long tell(const Controller &k, const std::string &mnemonic) const;

    std::vector<Controller> m_ctl;
    Memory m_memory;
    std::string m_memoryFile;
    std::set<std::pair<Fault, int>> m_faults;
    std::set<int> m_macroDropped;  // axes that have lost their one macro to DropMacro
    int m_selected = -1;           // index into m_ctl, -1 = nobody
    bool m_selecting = false;
    bool m_overflow = false;
    std::string m_line;
    std::string m_received;
    std::size_t m_receivedTotal = 0;  // bytes since start or clearLog; m_received keeps the last 16 MiB
    std::vector<std::string> m_notices;
    double m_now = 0;
    bool m_vanished = false;
};

}  // namespace sim
