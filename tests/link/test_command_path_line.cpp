// The command path (translate, ReadPosition, SelectAxis, CheckAxis, ReportLinkError,
// ProbeAxis, NextConnectedAxis) against the simulated controllers over a pty, with a
// stand-in for the windows that records what the path asks of them. No Qt: the
// stand-in emulates the one window behaviour the path relies on, the editor's axis
// selector running its change handling synchronously.
#include "link/AxisSelect.h"
#include "link/Line.h"
#include "link/LinkWindows.h"
#include "link/Translator.h"
#include "support/DriverFixture.h"
#include "support/SimLineCore.h"
#include "support/StartLeaves.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Panels = std::map<std::pair<int, int>, std::string>;  // (axis, panel) -> last text written

// The windows of `line` as the command path sees them. Boxes are recorded as "? text"
// for a Yes/No question and "! text" for an OK warning.
class RecordingWindows final : public LinkWindows
{
public:
    explicit RecordingWindows(Line &line) : m_line(line) {}

    void setStatusPanel(int axis, int panel, const std::string &text) override { panels[{axis, panel}] = text; }
    bool askError(const std::string &text) override
    {
        boxes.push_back("? " + text);
        if (answers.empty()) {
            ++unexpected;
            return false;
        }
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void warn(const std::string &text) override { boxes.push_back("! " + text); }
    void addReportLine(const std::string &text) override { reportLines.push_back(text); }
    void setAxisCaption(const std::string &text) override { caption = text; }
    int axisSelectorItem() const override { return selectorItem; }
    // As the editor's selector: a change of item runs its handler, SelectAxis with the
    // item's axis (0 for none), before returning; the same item does nothing.
    void setAxisSelectorItem(int index) override
    {
        if (index < -1 || index >= MaxAxis)
            index = -1;
        if (index == selectorItem)
            return;
        selectorItem = index;
        SelectAxis(m_line, static_cast<uint8_t>(index + 1));
    }
    void stopPolls() override
    {
        ++pollStops;
        portOpenAtPollStop = m_line.comOpen != 0;
    }
    void showStartScreen() override { ++startScreens; }

    // Forgets what was recorded; the selector and the caption keep their state.
    void clearRecords()
    {
        panels.clear();
        boxes.clear();
        reportLines.clear();
        pollStops = startScreens = 0;
    }

    Panels panels;
    Lines boxes;
    std::deque<bool> answers;  // true = Yes
    int unexpected = 0;        // questions asked with no answer left (answered No)
    Lines reportLines;
    std::string caption;
    int selectorItem = -1;
    int pollStops = 0;
    bool portOpenAtPollStop = false;
    int startScreens = 0;

private:
    Line &m_line;
};

const std::string Select1 = std::string("\x01") + "0";
const std::string Select2 = std::string("\x01") + "1";

// Names each row of a table after its case.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &row) const
    {
        return row.param.name;
    }
};

void require(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(what);
}

class CommandPathLine : public ::testing::Test
{
protected:
    void SetUp() override { line.installWindows(&windows); }
    void TearDown() override
    {
        // The line lets the port go before the simulator stops.
        line.close();
        m_sim.reset();
        EXPECT_EQ(windows.unexpected, 0) << "a question came that the test did not answer";
        EXPECT_TRUE(windows.answers.empty()) << "answers left over";
    }

    // The simulator with these axes, opened on the line as COM1, the axes marked found,
    // as START leaves them.
    void connect(std::vector<int> axes, bool network)
    {
        m_sim = std::make_unique<SimControllers>(axes);
        require(ConnectAsStart(line, m_sim->server(), axes, {.network = network, .probed = false}), "not connected");
    }
    sim::Server &sim() { return m_sim->server(); }
    // What went over the line since the last settle(), once `expected` has had time to
    // arrive: waiting for its length is exact where waiting for quiet is not, since
    // bytes still in the kernel are invisible to the simulator.
    std::string onLine(const std::string &expected)
    {
        if (expected.empty())
            sim().waitIdle(3000);
        else
            sim().waitReceived(expected.size(), 5000);
        return sim().received();
    }
    // Lets the Vanish fault take the line away at the next command line.
    void vanishAt(const std::string &command)
    {
        sim().setFault(sim::Fault::Vanish, line.activeAxis);
        translate(line, command);
        require(veltra::test::eventually(
                    [&] {
                        line.clearInput();  // the line vanishes once its last bytes are taken
                        return sim().vanished();
                    },
                    std::chrono::milliseconds(10000)),
                "the line did not vanish");
        windows.clearRecords();
    }
    // Makes axis n active through the selector, as the operator does.
    void activate(int n)
    {
        windows.setAxisSelectorItem(n - 1);
        require(line.activeAxis == n, "axis not made active");
    }
    // Switches the active controller's echo off and waits for the echo of the command
    // itself, so that it is not taken for the next reply.
    void echoOff()
    {
        require(translate(line, "EF") == "EF, done.", "EF not sent");
        require(sim().waitIdle(3000), "simulator not idle");
    }
    // Waits for the line to settle, then forgets what went over it and what the
    // windows were asked so far.
    void settle()
    {
        require(sim().waitIdle(3000), "simulator not idle");
        sim().clearLog();
        windows.clearRecords();
    }

    Line line;
    RecordingWindows windows{line};

private:
    std::unique_ptr<SimControllers> m_sim;
};

// --- translate: one command, its result text, the exact bytes and the status row ---

struct TranslateCase {
    const char *name;
    std::vector<int> axes;
    int active;
    bool echoOff;
    std::optional<sim::Fault> fault;  // on the active axis, switched on before the command
    Lines before;                     // commands translated first
    std::deque<bool> answers;
    const char *command;
    const char *result;
    std::string bytes;  // everything that went over the line for the command
    Panels panels;
    Lines boxes;
};
void PrintTo(const TranslateCase &c, std::ostream *os)
{
    *os << c.name;
}  // a failing row shows its name

class Translate : public CommandPathLine, public ::testing::WithParamInterface<TranslateCase>
{};

TEST_P(Translate, ResultBytesAndStatusRow)
{
    const TranslateCase &c = GetParam();
    connect(c.axes, c.axes.size() > 1);
    activate(c.active);
    if (c.echoOff)
        echoOff();
    for (const std::string &b : c.before)
        translate(line, b);
    if (c.fault)
        sim().setFault(*c.fault, c.active);
    settle();
    windows.answers = c.answers;

    EXPECT_EQ(translate(line, c.command), c.result);
    EXPECT_EQ(onLine(c.bytes), c.bytes);
    EXPECT_EQ(windows.panels, c.panels);
    EXPECT_EQ(windows.boxes, c.boxes);
    EXPECT_EQ(line.comOpen, 1);
    EXPECT_EQ(line.activeAxis, c.active);
}

const TranslateCase TranslateCases[] = {
    // Motion: sent as normalised, mirrored into the active axis's row (axes 1..4).
    {"VelocityMirrored",
     {1, 2, 3},
     2,
     false,
     {},
     {},
     {},
     "sv 6000",
     "SV 6000, done.",
     "SV 6000\r",
     {{{2, 1}, "V= 6000"}},
     {}},
    {"AccelerationMirrored",
     {1, 2, 3},
     2,
     false,
     {},
     {},
     {},
     "  SA1350000\r",
     "SA1350000, done.",
     "SA1350000\r",
     {{{2, 2}, "A=1350000"}},
     {}},
    {"MirrorKeepsSevenCharacters",
     {1, 2, 3},
     2,
     false,
     {},
     {},
     {},
     "DL2000123456",
     "DL2000123456, done.",
     "DL2000123456\r",
     {{{2, 6}, "L=2000123"}},
     {}},
    {"MnemonicInsideIsSentWhole", {1}, 1, false, {}, {}, {}, " xmr50", "XMR50, done.", "XMR50\r", {}, {}},
    {"AxisWithoutRowMirrorsNothing", {5}, 5, false, {}, {}, {}, "SV100", "SV100, done.", "SV100\r", {}, {}},
    {"ResetWithoutRowHasNoEchoOff", {5}, 5, false, {}, {}, {}, "RT", "RT, done.", "RT\r", {}, {}},
    {"ResetIsFollowedByEchoOff", {1}, 1, false, {}, {}, {}, "rt", "RT, done.", "RT\rEF\r", {}, {}},
    // Refused: nothing goes over the line.
    {"Compound", {1}, 1, false, {}, {}, {}, "DP35,DI0,DD0", "no compound commands in this mode", "", {}, {}},
    {"NumberBeyondRange",
     {1},
     1,
     false,
     {},
     {},
     {},
     "ma-2147483649",
     "ERROR: the number -2147483649 is beyond the controller's range (-2147483648 to 2147483647); nothing sent",
     "",
     {},
     {}},
    {"Empty", {1}, 1, false, {}, {}, {}, "", "command not found", "", {}, {}},
    {"Blanks", {1}, 1, false, {}, {}, {}, "   ", "command not found", "", {}, {}},
    {"MacroListing", {1}, 1, false, {}, {}, {}, "TM", "command not found", "", {}, {}},
    {"MacroZeroListing", {1}, 1, false, {}, {}, {}, "tz", "command not found", "", {}, {}},
    // Queries: the reply line as read.
    {"QueryAddress", {1, 2}, 2, true, {}, {}, {}, " tb ", "B:0002", "TB\r", {}, {}},
    {"QueryPosition", {1, 2}, 2, true, {}, {}, {}, "TP", "P:+0000000000", "TP\r", {}, {}},
    {"QuerySetting", {1, 2}, 2, true, {}, {"SV 6500"}, {}, "TY", "V:+0000006500", "TY\r", {}, {}},
    {"EmptyReplyIsNoLinkError",
     {1},
     1,
     true,
     sim::Fault::EmptyTb,
     {},
     {},
     "TB",
     "RS_getStringTerm void",
     "TB\r",
     {},
     {}},
    // A silent controller: the link question; No, No selects the axis again.
    {"SilentControllerAsks",
     {1},
     1,
     false,
     sim::Fault::Silent,
     {},
     {false, false},
     "TP",
     "ERROR[translate]:RS_getStringLF",
     "TP\r" + Select1,
     {},
     {"? ERROR[getChar]:timeout\n Close COM port now?", "? Disconnect axis?"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Translate, ::testing::ValuesIn(TranslateCases), CaseName());

TEST_F(CommandPathLine, NoActiveAxisStillSendsButMirrorsNothing)
{
    connect({1}, false);
    activate(1);
    line.activeAxis = 0;
    settle();
    EXPECT_EQ(translate(line, "SV200"), "SV200, done.");
    EXPECT_EQ(translate(line, "RT"), "RT, done.");
    EXPECT_EQ(onLine("SV200\rRT\r"), "SV200\rRT\r");
    EXPECT_TRUE(windows.panels.empty());
}

TEST_F(CommandPathLine, QueryReplyLinesAreCutAt255)
{
    connect({1}, false);
    activate(1);
    echoOff();
    sim().setFault(sim::Fault::LongReply, 1);
    const std::string reply = translate(line, "GP");
    EXPECT_EQ(reply.size(), 255u);
    EXPECT_EQ(reply.substr(0, 2), "p:");
    // The rest of the long line is not taken for the next reply.
    sim().setFault(sim::Fault::LongReply, 1, false);
    EXPECT_EQ(translate(line, "TB"), "B:0001");
    EXPECT_TRUE(windows.boxes.empty());
}

TEST_F(CommandPathLine, StopHoldsThePositionJustRead)
{
    connect({1}, false);
    activate(1);
    echoOff();
    for (const char *c : {"MN", "SV50000", "SA500000", "MR1234"})
        translate(line, c);
    // The servo settles on the target once the profile has ended.
    ASSERT_TRUE(veltra::test::eventually([&] { return !sim().moving(1) && sim().position(1) == 1234; },
                                         std::chrono::milliseconds(3000)));
    settle();

    EXPECT_EQ(translate(line, "ST"), "Motor stopped at 1234");
    EXPECT_EQ(onLine("TP\rMA1234\r\r"), "TP\rMA1234\r\r");  // ST itself never reaches the line
    // Any text without a motion or query mnemonic that holds S,T is the stop command.
    settle();
    EXPECT_EQ(translate(line, "first"), "Motor stopped at 1234");
    EXPECT_EQ(onLine("TP\rMA1234\r\r"), "TP\rMA1234\r\r");
    EXPECT_TRUE(windows.panels.empty());
}

// A send that fails: the query path (No, No: the selection again) and the motion path
// (Yes: polls stopped before the port closes, then the start screen).
TEST_F(CommandPathLine, VanishedLineOnSend)
{
    connect({1}, false);
    activate(1);
    vanishAt("MN");

    windows.answers = {false, false};
    EXPECT_EQ(translate(line, "TP"), "ERROR[translate]RS_send");
    EXPECT_EQ(windows.boxes, (Lines{"? ERROR[sendstring]:writefile\n Close COM port now?", "? Disconnect axis?"}));
    EXPECT_EQ(windows.reportLines, Lines{"Active Veltra: #1"});
    EXPECT_EQ(line.comOpen, 1);

    windows.clearRecords();
    windows.answers = {true};
    EXPECT_EQ(translate(line, "SV100"), "ERROR[translate]RS_send");
    EXPECT_EQ(windows.boxes, Lines{"? ERROR[sendstring]:writefile\n Close COM port now?"});
    EXPECT_EQ(windows.pollStops, 1);
    EXPECT_TRUE(windows.portOpenAtPollStop);
    EXPECT_EQ(windows.startScreens, 1);
    EXPECT_EQ(line.comOpen, 0);
    EXPECT_EQ(line.portHandle(), -1);
    EXPECT_TRUE(windows.panels.empty());
    EXPECT_EQ(line.activeAxis, 1);  // closing the port keeps the axis
}

// --- ReadPosition and the stop command when no position can be read ---

struct PositionFaultCase {
    const char *name;
    sim::Fault fault;
    std::string panel;  // panel 6 of the first row
};
void PrintTo(const PositionFaultCase &c, std::ostream *os)
{
    *os << c.name;
}  // a failing row shows its name

class PositionFault : public CommandPathLine, public ::testing::WithParamInterface<PositionFaultCase>
{};

TEST_P(PositionFault, NoPositionAndTheStopAborts)
{
    const PositionFaultCase &c = GetParam();
    connect({1, 2}, true);
    activate(2);
    echoOff();
    sim().setFault(c.fault, 2);
    settle();
    EXPECT_EQ(ReadPosition(line), std::nullopt);
    EXPECT_EQ(onLine("TP\r"), "TP\r");
    // Position errors always go to the first row, whichever axis is active.
    EXPECT_EQ(windows.panels, (Panels{{{1, 6}, c.panel}}));

    settle();
    EXPECT_EQ(translate(line, "ST"), "Motor stopped by abort (position not readable)");
    EXPECT_EQ(onLine("TP\rAB\r"), "TP\rAB\r");
    EXPECT_EQ(windows.panels, (Panels{{{1, 6}, c.panel}}));
    EXPECT_TRUE(windows.boxes.empty());  // never a link question
}

const PositionFaultCase PositionFaultCases[] = {
    {"ShortRecord", sim::Fault::ShortTp, "err2"},
    {"WrongFirstByte", sim::Fault::BadTp, "err3X:+0000000000\r\n\x03"},
    {"ValueNotANumber", sim::Fault::GarbledTp, "err3P:#GARBLE#%?!\r\n\x03"},
    {"Silent", sim::Fault::Silent, "err2"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PositionFault, ::testing::ValuesIn(PositionFaultCases), CaseName());

TEST_F(CommandPathLine, ReadPositionGivesTheRecordsValue)
{
    connect({1}, false);
    activate(1);
    echoOff();
    settle();
    EXPECT_EQ(ReadPosition(line), std::optional<int32_t>(0));
    EXPECT_EQ(onLine("TP\r"), "TP\r");
    EXPECT_TRUE(windows.panels.empty());
}

TEST_F(CommandPathLine, ReadPositionWithTheLineGone)
{
    connect({1}, false);
    activate(1);
    vanishAt("MN");
    EXPECT_EQ(ReadPosition(line), std::nullopt);
    EXPECT_EQ(windows.panels, (Panels{{{1, 6}, "err1"}}));
    EXPECT_EQ(translate(line, "ST"), "Motor stopped by abort (position not readable)");
    EXPECT_TRUE(windows.boxes.empty());
}

// --- ReportLinkError: the operator's answers ---

struct LinkErrorCase {
    const char *name;
    uint8_t code;
    std::deque<bool> answers;
    bool previousGone;  // axis 1, active before axis 2, is no longer connected
    Lines boxes;
    int active, lastActive, item;
    bool activeStillConnected;
    std::string bytes;
    Lines reportLines;
    bool portClosed;
};
void PrintTo(const LinkErrorCase &c, std::ostream *os)
{
    *os << c.name;
}  // a failing row shows its name

class LinkError : public CommandPathLine, public ::testing::WithParamInterface<LinkErrorCase>
{};

TEST_P(LinkError, AnswersDecide)
{
    const LinkErrorCase &c = GetParam();
    connect({1, 2}, true);
    activate(1);
    activate(2);
    ASSERT_EQ(line.lastActiveAxis, 1);
    if (c.previousGone)
        line.axisConnected[1] = 0;
    settle();
    windows.answers = c.answers;

    ReportLinkError(line, c.code);
    EXPECT_EQ(windows.boxes, c.boxes);
    EXPECT_EQ(line.activeAxis, c.active);
    EXPECT_EQ(line.lastActiveAxis, c.lastActive);
    EXPECT_EQ(windows.selectorItem, c.item);
    EXPECT_EQ(windows.caption, " " + std::to_string(c.active));
    EXPECT_EQ(line.axisConnected[2], c.activeStillConnected ? 1 : 0);
    EXPECT_EQ(onLine(c.bytes), c.bytes);
    EXPECT_EQ(windows.reportLines, c.reportLines);
    EXPECT_EQ(line.comOpen, c.portClosed ? 0 : 1);
    EXPECT_EQ(windows.pollStops, c.portClosed ? 1 : 0);
    EXPECT_EQ(windows.portOpenAtPollStop, c.portClosed);  // the polls stop before the port closes
    EXPECT_EQ(windows.startScreens, c.portClosed ? 1 : 0);
}

const std::string CloseQuestion = "\n Close COM port now?";

const LinkErrorCase LinkErrorCases[] = {
    {"Success", 0, {}, false, {}, 2, 1, 1, true, "", {}, false},
    {"YesClosesThePort",
     0x43,
     {true},
     false,
     {"? ERROR[getChar]:timeout" + CloseQuestion},
     2,
     1,
     1,
     true,
     "",
     {},
     true},
    {"DisconnectGoesBackToThePreviousAxis",
     0x53,
     {false, true},
     false,
     {"? ERROR[getstring]:timeout" + CloseQuestion, "? Disconnect axis?"},
     1,
     2,
     0,
     false,
     Select1,
     {"Active Veltra: #1"},
     false},
    {"DisconnectWithThePreviousAxisGone",
     0x41,
     {false, true},
     true,
     {"? ERROR[getChar]:readfile" + CloseQuestion, "? Disconnect axis?", "! This device is not connected"},
     2,
     1,
     1,
     false,
     "",
     {},
     false},
    {"NoNoSelectsTheAxisAgain",
     0x72,
     {false, false},
     false,
     {"? ERROR[sendstring]:writefile" + CloseQuestion, "? Disconnect axis?"},
     2,
     2,
     1,
     true,
     Select2,
     {"Active Veltra: #2"},
     false},
    {"WriteTooShort",
     0x74,
     {false, false},
     false,
     {"? ERROR[sendstring]:length" + CloseQuestion, "? Disconnect axis?"},
     2,
     2,
     1,
     true,
     Select2,
     {"Active Veltra: #2"},
     false},
    {"EmptyLineCode",
     0xFF,
     {false, false},
     false,
     {"? 255 ERROR[anywhere]:unknown" + CloseQuestion, "? Disconnect axis?"},
     2,
     2,
     1,
     true,
     Select2,
     {"Active Veltra: #2"},
     false},
    {"CodeBelowTheFamilies",
     0x05,
     {false, false},
     false,
     {"? 5 ERROR[anywhere]:content" + CloseQuestion, "? Disconnect axis?"},
     2,
     2,
     1,
     true,
     Select2,
     {"Active Veltra: #2"},
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinkError, ::testing::ValuesIn(LinkErrorCases), CaseName());

// --- SelectAxis and CheckAxis through the selector ---

TEST_F(CommandPathLine, SelectAxisByCodeRunsTwiceThroughTheSelector)
{
    connect({1, 2}, true);
    activate(1);
    settle();
    EXPECT_TRUE(SelectAxis(line, 2));
    // The selector's handling selects the axis once more inside the first call.
    EXPECT_EQ(windows.reportLines, (Lines{"Active Veltra: #2", "Active Veltra: #2"}));
    EXPECT_EQ(onLine(Select2 + Select2), Select2 + Select2);
    EXPECT_EQ(line.lastActiveAxis, 2);
    EXPECT_EQ(windows.caption, " 2");
    EXPECT_EQ(windows.selectorItem, 1);

    // The active axis again: its selection is sent once more.
    settle();
    EXPECT_TRUE(SelectAxis(line, 2));
    EXPECT_EQ(onLine(Select2), Select2);
    EXPECT_EQ(windows.reportLines, Lines{"Active Veltra: #2"});
    EXPECT_EQ(line.lastActiveAxis, 2);

    settle();
    EXPECT_FALSE(SelectAxis(line, 17));
    EXPECT_FALSE(SelectAxis(line, 5));  // not connected
    EXPECT_EQ(windows.boxes, Lines{"! device 5 not connected"});
    EXPECT_EQ(onLine(""), "");
    EXPECT_TRUE(windows.reportLines.empty());
    EXPECT_EQ(line.activeAxis, 2);
    EXPECT_EQ(windows.selectorItem, 1);
}

TEST_F(CommandPathLine, ChoosingAnUnconnectedItemPutsTheSelectorBack)
{
    connect({1, 2}, true);
    activate(1);
    activate(2);
    settle();
    windows.setAxisSelectorItem(8);  // the operator clicks axis 9
    EXPECT_EQ(windows.boxes, Lines{"! device 9 not connected"});
    EXPECT_EQ(windows.selectorItem, 1);
    // Going back to item 1 is a change of item: axis 2 is selected again.
    EXPECT_EQ(onLine(Select2), Select2);
    EXPECT_EQ(line.activeAxis, 2);
    EXPECT_EQ(line.lastActiveAxis, 2);
}

TEST_F(CommandPathLine, SelectAxisZeroTogglesBetweenTheLastTwo)
{
    connect({3, 7}, true);
    activate(3);
    activate(7);
    settle();
    EXPECT_FALSE(SelectAxis(line, 0));
    EXPECT_EQ(line.activeAxis, 3);
    EXPECT_EQ(windows.selectorItem, 2);
    EXPECT_FALSE(SelectAxis(line, 0));
    EXPECT_EQ(line.activeAxis, 7);
    EXPECT_EQ(windows.selectorItem, 6);
    EXPECT_EQ(onLine(std::string("\x01") + "2" + "\x01" + "6"), std::string("\x01") + "2" + "\x01" + "6");
    EXPECT_TRUE(windows.boxes.empty());

    // The previous axis gone: the warning, and the selector stays on the active axis.
    line.axisConnected[3] = 0;
    settle();
    EXPECT_FALSE(SelectAxis(line, 0));
    EXPECT_EQ(windows.boxes, Lines{"! This device is not connected"});
    EXPECT_EQ(line.activeAxis, 7);
    EXPECT_EQ(windows.selectorItem, 6);
    EXPECT_EQ(onLine(""), "");

    // Outside network mode SelectAxis(line, 0) does nothing.
    line.networkMode = 0;
    line.axisConnected[3] = 1;
    settle();
    EXPECT_FALSE(SelectAxis(line, 0));
    EXPECT_EQ(line.activeAxis, 7);
    EXPECT_TRUE(windows.boxes.empty());
    EXPECT_EQ(onLine(""), "");
}

TEST_F(CommandPathLine, CheckAxisRules)
{
    connect({1, 2}, false);
    settle();
    CheckAxis(line, 2);  // not in network mode: nothing
    EXPECT_EQ(windows.selectorItem, -1);
    EXPECT_EQ(line.activeAxis, 0);

    line.networkMode = 1;
    CheckAxis(line, 9);  // unconnected while no axis is active: no item stays selected
    EXPECT_EQ(windows.boxes, Lines{"! This device is not connected"});
    EXPECT_EQ(windows.selectorItem, -1);
    EXPECT_EQ(onLine(""), "");

    CheckAxis(line, 2);  // through the selector's handling
    EXPECT_EQ(line.activeAxis, 2);
    EXPECT_EQ(windows.selectorItem, 1);
    EXPECT_EQ(onLine(Select2), Select2);
    CheckAxis(line, 0);
    CheckAxis(line, 17);
    CheckAxis(line, 2);  // already selected: nothing more
    EXPECT_EQ(line.activeAxis, 2);
    EXPECT_EQ(onLine(Select2), Select2);
    EXPECT_EQ(windows.reportLines, Lines{"Active Veltra: #2"});
}

// --- ProbeAxis: one axis as START and the axis search probe it ---

struct ProbeCase {
    const char *name;
    std::vector<int> axes;  // on the line
    int probe;
    bool echoOffFirst;  // the probed controller's echo is off already
    std::optional<sim::Fault> fault;
    ProbeResult result;
    std::string bytes;
};
void PrintTo(const ProbeCase &c, std::ostream *os)
{
    *os << c.name;
}  // a failing row shows its name

class Probe : public CommandPathLine, public ::testing::WithParamInterface<ProbeCase>
{};

TEST_P(Probe, MarksAndActivatesWhatAnswers)
{
    const ProbeCase &c = GetParam();
    connect(c.axes, true);
    line.axisConnected.fill(0);
    if (c.fault)
        sim().setFault(*c.fault, c.probe);
    if (c.echoOffFirst || c.fault == sim::Fault::Vanish)
        SendSelection(line, static_cast<uint8_t>(c.probe));
    if (c.echoOffFirst)
        line.sendString("EF\r");
    if (c.fault == sim::Fault::Vanish) {  // gone before the probe
        line.sendString("\r");
        ASSERT_TRUE(veltra::test::eventually(
            [&] {
                line.clearInput();  // the line vanishes once its last bytes are taken
                return sim().vanished();
            },
            std::chrono::milliseconds(10000)));
    } else {
        settle();
    }
    line.activeAxis = 9;
    line.axisConnected[c.probe] = 1;  // an earlier probe found it

    const ProbeResult r = ProbeAxis(line, static_cast<uint8_t>(c.probe));
    EXPECT_EQ(r.sendResult, c.result.sendResult);
    EXPECT_EQ(r.answered, c.result.answered);
    EXPECT_EQ(line.axisConnected[c.probe], c.result.answered || c.result.sendResult ? 1 : 0);
    EXPECT_EQ(line.activeAxis, c.result.answered ? c.probe : 9);
    if (!sim().vanished()) {
        EXPECT_EQ(onLine(c.bytes), c.bytes);
        if (c.result.answered) {
            EXPECT_FALSE(sim().echo(c.probe));
        }
    }
    EXPECT_TRUE(windows.boxes.empty());
}

const ProbeCase ProbeCases[] = {
    {"Answers", {1, 3}, 3, false, {}, {0, true}, std::string("\x01") + "2TB\rEF\r"},
    {"AnswersWithEchoOff", {12}, 12, true, {}, {0, true}, std::string("\x01") + "BTB\rEF\r"},
    {"NobodyThere", {1, 3}, 2, false, {}, {0, false}, std::string("\x01") + "1TB\r"},
    {"EmptyLineIsNoAnswer", {2}, 2, true, sim::Fault::EmptyTb, {0, false}, std::string("\x01") + "1TB\r"},
    {"SendFails", {4}, 4, false, sim::Fault::Vanish, {rs::SendStringWrite, false}, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, Probe, ::testing::ValuesIn(ProbeCases), CaseName());

// --- NextConnectedAxis: state only ---

TEST(NextConnectedAxis, WalksUpwardAndWraps)
{
    const struct {
        bool network;
        int active;
        std::vector<int> connected;
        int next;
    } cases[] = {
        {true, 3, {3, 7}, 7}, {true, 7, {3, 7}, 3}, {true, 16, {1, 16}, 1}, {true, 1, {1, 16}, 16},  {true, 3, {3}, 0},
        {true, 5, {3}, 3},    {true, 0, {3, 7}, 0}, {false, 3, {3, 7}, 0},  {true, 2, {1, 2, 3}, 3},
    };
    for (const auto &c : cases) {
        Line line;
        line.networkMode = c.network ? 1 : 0;
        line.activeAxis = static_cast<uint8_t>(c.active);
        for (int a : c.connected)
            line.axisConnected[a] = 1;
        EXPECT_EQ(NextConnectedAxis(line), c.next) << "network " << c.network << ", active " << c.active;
    }
}

}  // namespace
