// The start screen driven through its controls against the simulated controllers.
#include "console/VeltraEditor.h"
#include "console/VeltraPosition.h"
#include "exchange/Scan.h"
#include "link/SerialDriver.h"
#include "link/StagePresets.h"
#include "macros/VeltraFile.h"
#include "shell/StagePicture.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"
#include "support/EventLoop.h"
#include "support/SimLine.h"
#include "support/WindowHarness.h"
#include "ui/RadioGroup.h"
#include "ui/StatusRow.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSvgRenderer>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using ui::Answer;

namespace {

using Lines = std::vector<std::string>;

// These numbers are passed to setItemIndex of RG_StartOption, so they must follow the order of the
// items in that group.
enum StartOption { SingleAxis = 0, Scan4 = 1, Scan16 = 2, NoSearch = 3 };
// Positions in RG_StageOption, not the values of StagePreset: choosing DoNothing, index 0, leaves
// StagePreset at 4, as doNothingSendsOnlyEchoOff checks.
enum StageOption { DoNothing = 0, Tarsis = 1, Orvan = 2, Default = 3 };

// Sets both groups but does not press START. The axis and port lists keep what they show, so a
// single axis search goes to "Dev 1" unless the test picks another entry.
void choose(StartOption start, StageOption stage)
{
    Frm_start->RG_StartOption->setItemIndex(start);
    Frm_start->RG_StageOption->setItemIndex(stage);
}

// Compares in both directions: a listed row must be shown and an unlisted one hidden, so an empty
// list demands that all four rows are hidden. Only axes 1 to 4 have a row here; after a scan that
// finds 1, 3 and 16 the right list is {1, 3}. isVisibleTo gives the row's own state even while the
// main window itself is hidden.
bool rowsShown(std::initializer_list<int> axes)
{
    for (int axis = 1; axis <= 4; ++axis) {
        const bool want = std::find(axes.begin(), axes.end(), axis) != axes.end();
        if (Frm_main->statusRow(axis)->isVisibleTo(Frm_main) != want)
            return false;
    }
    return true;
}

// The full conversation expected with an axis that answers: the probe "TB", then "EF", then the
// preset. With TarsisLines that makes 2 + 6 = 8 lines, and the comparison also fixes their order.
Lines probeAndPreset(const Lines &preset)
{
    Lines l{"TB", "EF"};
    l.insert(l.end(), preset.begin(), preset.end());
    return l;
}

// Each string is one line as the controller receives it, so commands joined by a comma stay in one
// element. Splitting "BF,MN" in two would break the comparison although the commands are the same.
const Lines TarsisLines = {"DP50,DI20,DD300", "DL2000", "DH", "BF,MN", "SV150000", "SA1350000"};
const Lines OrvanLines = {"DP130,DI20,DD320", "DL2000", "DH", "BF,MN", "SV60000", "SA500000"};
// Unlike the other two presets this one starts with a line of its own, "LH,LN", and has "MN"
// without "BF", which makes seven lines instead of six.
const Lines DefaultLines = {"LH,LN", "DP35,DI0,DD0", "DL2000", "DH", "MN", "SV6000", "SA150000"};

// A failing QVERIFY returns from this helper only. The test is then marked as failed, but the
// caller goes on with its next statement, so nothing after the call may rely on these conditions.
void expectHandedOver()
{
    QVERIFY(Frm_main->isVisible());
    QVERIFY(Frm_main->windowState() & Qt::WindowMaximized);
    QVERIFY(!Frm_start->isVisible());
    QVERIFY(!Frm_start->Lab_wait->isVisible());
}

}  // namespace

// Qt Test runs the private slots in the order declared here, in one process, and calls a slot
// ending in _data to get the rows for its namesake. The forms, the port variables and the axis
// table are globals that the tests share, which is why each test that touches the forms starts
// with its own WindowHarness.
class StartScreenTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once, before the first test function.
    void initTestCase() { InitApplication(); }
    void initialControls();
    void choicesFollowTheItemText_data();
    void choicesFollowTheItemText();
    void singleAxisFindsTheChosenAxis();
    void monitorReadsItsFirstRecordsInFrame();
    void networkScanOneToFour();
    void networkScanOneToSixteen();
    void doNothingSendsOnlyEchoOff();
    void emptyProbeReplyCountsAsNotFound();
    void noSearchOpensThePortOnly();
    void secondStartKeepsThePortAndSearchesAgain();
    void portCannotBeOpened_data();
    void portCannotBeOpened();
    void portFailureYesQuits();
    void nobodyAnswers();
    void nobodyAnswersYesQuits();
    void probeSendFailsNoClosesAndShowsTheMainWindow();
    void probeSendFailsYesQuitsWithoutSendingMore();
    void closeComAboutAndStartOptions();
    void pictureLegendFollowsTheMouse();
    void pictureIsTheStageDrawing();
};

void StartScreenTest::initialControls()
{
    WindowHarness windows;
    QCOMPARE(Frm_start->RG_StartOption->itemIndex(), 0);
    QCOMPARE(Frm_start->RG_StageOption->itemIndex(), 0);
    // No entry is selected although the box reads "COM: 1". START has to cope with index -1: the
    // single axis test leaves this list alone and still expects ComPort to be 1.
    QCOMPARE(Frm_start->CB_port->currentIndex(), -1);
    QCOMPARE(Frm_start->CB_port->currentText(), QString("COM: 1"));
    QCOMPARE(Frm_start->CB_port->count(), 6);
    QCOMPARE(Frm_start->CB_axis->currentText(), QString("Dev 1"));
    // Items count from 0 and devices from 1, so item 15 is the sixteenth device.
    QCOMPARE(Frm_start->CB_axis->itemText(15), QString("Dev 16"));
    QVERIFY(Frm_start->CB_axis->isEnabled());
    QCOMPARE(Frm_start->Lab_systemstatus->text(), QString("n.a."));
    QVERIFY(!Frm_start->Lab_wait->isVisible());
    QVERIFY(!Frm_start->Memo1);  // the legend is made when first called up
    QCOMPARE(Frm_start->Image1->size(), QSize(377, 469));
    QCOMPARE(Frm_start->RG_StartOption->toolTip(), QString("Choose how to start the program"));
    QVERIFY(!Frm_start->Label8->text().isEmpty());
}

// What START does follows from the text of the item chosen, not from its place in the
// group: every item of each group, by its text.
void StartScreenTest::choicesFollowTheItemText_data()
{
    QTest::addColumn<QString>("startItem");
    QTest::addColumn<int>("search");  // an exchange::SearchKind, -1 for none
    QTest::addColumn<QString>("stageItem");
    QTest::addColumn<int>("preset");  // a Preset
    using exchange::SearchKind;
    // Each row pairs one start item with one stage item, so four rows visit every item of both
    // groups once without going through all sixteen combinations. The enumerators are cast to int
    // because the columns are declared as int.
    QTest::newRow("single axis, nothing")
        << "Single Axis" << int(SearchKind::SingleAxis) << "do nothing" << int(Preset::None);
    QTest::newRow("1 to 4, Tarsis") << "Network, scan 1 to 4" << int(SearchKind::Network4) << "Tarsis"
                                    << int(Preset::Tarsis);
    QTest::newRow("1 to 16, Orvan") << "Network, scan 1 to 16" << int(SearchKind::Network16) << "Orvan"
                                    << int(Preset::Orvan);
    QTest::newRow("no search, Default") << "No search" << -1 << "Default" << int(Preset::Default);
}

// Asks chosenSearch and chosenPreset directly and never presses START, so no simulated line is
// needed.
void StartScreenTest::choicesFollowTheItemText()
{
    QFETCH(QString, startItem);
    QFETCH(int, search);
    QFETCH(QString, stageItem);
    QFETCH(int, preset);
    WindowHarness windows;
    // Each group has the four items of the table, no more.
    QCOMPARE(Frm_start->RG_StartOption->count(), 4);
    QCOMPARE(Frm_start->RG_StageOption->count(), 4);
    // Returns false when no item carries the text. A renamed item therefore fails at the QVERIFY
    // below instead of leaving the earlier selection in force.
    const auto select = [](ui::RadioGroup *group, const QString &text) {
        for (int i = 0; i < group->count(); ++i)
            if (group->itemText(i) == text) {
                group->setItemIndex(i);
                return true;
            }
        return false;
    };
    QVERIFY(select(Frm_start->RG_StartOption, startItem));
    QVERIFY(select(Frm_start->RG_StageOption, stageItem));
    // An empty optional means that no search is wanted. It is turned into -1 to match the table's
    // int column.
    const std::optional<exchange::SearchKind> chosen = Frm_start->chosenSearch();
    QCOMPARE(chosen ? int(*chosen) : -1, search);
    QCOMPARE(int(Frm_start->chosenPreset()), preset);
    // The axis list is for a single axis search only.
    QCOMPARE(Frm_start->CB_axis->isEnabled(), search == int(exchange::SearchKind::SingleAxis));
}

// Axis 2 is on the line as well, so the test also shows that a single axis search leaves other
// controllers alone even when they would answer.
void StartScreenTest::singleAxisFindsTheChosenAxis()
{
    WindowHarness windows;
    SimLine line({2, 5});
    choose(SingleAxis, Tarsis);
    // Index 4 is "Dev 5", as the list starts with "Dev 1" at index 0.
    Frm_start->CB_axis->setCurrentIndex(4);
    Frm_start->Btn_start->click();

    // One selection in all: the probe has already addressed axis 5, and since the axis selector is
    // not touched no second selection follows.
    QCOMPARE(SelectionsOf(line.received()), QList<int>{5});
    QCOMPARE(line.commands(5), probeAndPreset(TarsisLines));
    QVERIFY(line.commands(2).empty());
    QCOMPARE(Frm_main->windowTitle(), TFrm_start::CaptionStart + " [Ch_5]");
    QCOMPARE(int(ActiveAxis), 5);
    QCOMPARE(int(NetworkMode), 0);
    QCOMPARE(int(ComPort), 1);
    // The axis table is indexed from 1 to 16. All the other entries must be 0, not just the one of
    // axis 2.
    for (int a = 1; a <= 16; ++a)
        QCOMPARE(int(AxisConnected[a]), a == 5 ? 1 : 0);
    QVERIFY(rowsShown({}));
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), -1);  // single axis: the selector is left alone
    QVERIFY(!Frm_editor->RG_axis->isEnabled());
    QVERIFY(!Frm_file->RG_address->isEnabled());
    QVERIFY(Frm_position->Timer1->isActive());
    QCOMPARE(Frm_start->Lab_systemstatus->text(), QString("COM initialized"));
    QVERIFY(!Frm_start->CB_port->isEnabled());
    QCOMPARE(Frm_start->Lab_wait->text(), QString("found Veltra at: 5"));
    // Read from the simulated controller's own state, so this shows that the last preset line took
    // effect and not merely that its bytes arrived.
    QCOMPARE(line->setting(5, "SA"), 1350000L);
    expectHandedOver();
    QVERIFY(windows.boxes().empty());
}

void StartScreenTest::monitorReadsItsFirstRecordsInFrame()
{
    // The controller echoes the "EF" that switches its echo off, after START has sent it.
    // Nothing of that may lie in front of the position monitor's first record: the
    // monitor does not discard the queue before it polls.
    WindowHarness windows;
    SimLine line({1}, true);
    choose(SingleAxis, Tarsis);
    Frm_start->Btn_start->click();
    QCOMPARE(line.commands(1), probeAndPreset(TarsisLines));
    // The timer is stopped so that the poll made by hand below is the only one. A poll during the
    // wait would add replies to the queue that is about to be measured.
    Frm_position->Timer1->stop();
    Frm_position->showNormal();
    // First the simulated controllers must have nothing left to do, then a short wait gives bytes
    // still under way time to arrive. Measured earlier, the queue could look empty just before a
    // late echo comes in.
    QVERIFY(line->waitIdle(3000));
    QTest::qWait(30);
    QCOMPARE(int(RS_inQueue()), 0);
    // Calls the timer handler directly, so its result can be checked as soon as it returns.
    // Leftover bytes ahead of the first record would spoil the "ok" and the two zero positions.
    Frm_position->Timer1Timer();
    QCOMPARE(Frm_position->Lab_info->text(), QString("ok"));
    QCOMPARE(Frm_position->Lab_pos1->text(), QString("+         0"));
    QCOMPARE(Frm_position->Lab_pos2->text(), QString("+         0"));
    QVERIFY(windows.boxes().empty());
}

void StartScreenTest::networkScanOneToFour()
{
    WindowHarness windows;
    SimLine line({2, 4});
    choose(Scan4, Default);
    Frm_start->Btn_start->click();

    // Probes downwards, then the selection of the lowest axis found.
    QCOMPARE(SelectionsOf(line.received()), (QList<int>{4, 3, 2, 1, 2}));
    // Both axes that answered get the whole preset, not only the one that becomes active at the
    // end.
    QCOMPARE(line.commands(4), probeAndPreset(DefaultLines));
    QCOMPARE(line.commands(2), probeAndPreset(DefaultLines));
    QCOMPARE(Frm_main->windowTitle(), TFrm_start::CaptionStart + " [Ch_4] [Ch_2]");
    QCOMPARE(int(ActiveAxis), 2);
    QCOMPARE(int(NetworkMode), 1);
    QVERIFY(rowsShown({2, 4}));
    // The selector counts from 0, so index 1 stands for axis 2, the active one.
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), 1);
    QVERIFY(Frm_editor->RG_axis->isEnabled());
    QVERIFY(Frm_file->RG_address->isEnabled());
    QCOMPARE(Frm_editor->Memo_rep->toPlainText().split('\n').last(), QString("Active Veltra: #2"));
    // The text left by the last probe: axis 1 is tried last and does not answer, so no "found"
    // message replaces it. In the scan to 16 axis 1 does answer and the label ends with "found
    // Veltra at: 1".
    QCOMPARE(Frm_start->Lab_wait->text(), QString("searching device # 1"));
    QVERIFY(line->motorOn(4) && line->motorOn(2));
    expectHandedOver();
}

void StartScreenTest::networkScanOneToSixteen()
{
    WindowHarness windows;
    SimLine line({1, 3, 16});
    choose(Scan16, Orvan);
    Frm_start->Btn_start->click();
    // Sixteen probes from 16 down to 1, and then one more selection. Although axis 1 was probed
    // last it is selected again, because the selector changes from unset to axis 1. In the second
    // start of secondStartKeepsThePortAndSearchesAgain it already shows axis 1 and the extra
    // selection is absent.
    QList<int> expected = Downwards(16, 1);
    expected << 1;  // CheckAxis makes axis 1 active through the selector
    QCOMPARE(SelectionsOf(line.received()), expected);
    QCOMPARE(line.commands(16), probeAndPreset(OrvanLines));
    QCOMPARE(line.commands(1), probeAndPreset(OrvanLines));
    QCOMPARE(Frm_main->windowTitle(), TFrm_start::CaptionStart + " [Ch_16] [Ch_3] [Ch_1]");
    QCOMPARE(int(ActiveAxis), 1);
    // Axis 16 is in the caption but has no status row, as the rows end at axis 4.
    QVERIFY(rowsShown({1, 3}));
    QCOMPARE(Frm_start->Lab_wait->text(), QString("found Veltra at: 1"));
    expectHandedOver();
}

void StartScreenTest::doNothingSendsOnlyEchoOff()
{
    WindowHarness windows;
    SimLine line({1});
    choose(SingleAxis, DoNothing);
    Frm_start->Btn_start->click();
    QCOMPARE(line.commands(1), (Lines{"TB", "EF"}));
    QCOMPARE(int(StagePreset), 4);
    QVERIFY(!line->echo(1));
}

void StartScreenTest::emptyProbeReplyCountsAsNotFound()
{
    WindowHarness windows;
    SimLine line({1, 2});
    // The fault makes axis 2 answer "TB" with nothing in it. The scan must treat that like silence
    // and still go on to axis 1.
    line->setFault(sim::Fault::EmptyTb, 2);
    line->setMacro(2, 0, "");  // nothing else of axis 2 matters
    choose(Scan4, DoNothing);
    // Echo is on at power-up: the probe's own echo makes the reply line non-empty, so
    // switch it off on axis 2 first, as a controller left by an earlier run would be.
    QVERIFY(line.open());
    // A selection is the byte 0x01 followed by an address character; the command sent next goes to
    // the controller selected by it. The port has to be open before these calls, hence the open
    // above.
    RS_sendChar(0x01);
    RS_sendChar('1');
    RS_sendString("EF\r");
    QVERIFY(line->waitIdle(3000));
    // Throws away what the "EF" sent by hand brought back, so that the search starts with an empty
    // queue.
    RS_clearInput();
    Frm_start->Btn_start->click();
    QCOMPARE(int(AxisConnected[2]), 0);
    QCOMPARE(int(AxisConnected[1]), 1);
    QCOMPARE(Frm_main->windowTitle(), TFrm_start::CaptionStart + " [Ch_1]");
    QCOMPARE(int(ActiveAxis), 1);
}

// A preset is chosen on purpose. Without a search there is no axis to send it to, so the line must
// stay entirely silent, without even a selection.
void StartScreenTest::noSearchOpensThePortOnly()
{
    WindowHarness windows;
    SimLine line({1});
    choose(NoSearch, Tarsis);
    Frm_start->Btn_start->click();
    QCOMPARE(ComOpen, uint8_t(1));
    QCOMPARE(QString::fromStdString(line.received()), QString());
    QCOMPARE(int(ActiveAxis), 0);
    QCOMPARE(int(NetworkMode), 0);
    QCOMPARE(Frm_main->windowTitle(), QString("Veltra"));
    // Either state passes: the monitor's timer is off, or its window is minimized.
    QVERIFY(!Frm_position->Timer1->isActive() || Frm_position->isMinimized());
    expectHandedOver();
}

void StartScreenTest::secondStartKeepsThePortAndSearchesAgain()
{
    WindowHarness windows;
    SimLine line({1, 2});
    choose(Scan4, DoNothing);
    Frm_start->Btn_start->click();
    QCOMPARE(Frm_main->windowTitle(), TFrm_start::CaptionStart + " [Ch_2] [Ch_1]");
    // Kept to show later that the second START uses the same open port. A close and reopen might
    // go unnoticed if only ComOpen were checked.
    const int handle = PortHandle;

    // Back on the start screen with the port still open; another port is chosen but
    // START does not reopen.
    Frm_main->Btn_close->click();
    QVERIFY(Frm_start->isVisible());
    Frm_start->CB_port->setCurrentIndex(2);
    // Axis 2 was found the first time and is now silent. If the second search did not reset the
    // results of the first, AxisConnected[2] would still be 1 and the caption would still name it.
    line->setFault(sim::Fault::Silent, 2);
    QVERIFY(line->waitIdle(3000));
    // Cleared only after the line is idle, otherwise late bytes of the first run could be logged
    // as selections of the second.
    line->clearLog();
    Frm_start->Btn_start->click();
    QCOMPARE(PortHandle, handle);
    QCOMPARE(int(ComPort), 1);
    QCOMPARE(Frm_main->windowTitle(), TFrm_start::CaptionStart + " [Ch_1]");
    QCOMPARE(int(AxisConnected[2]), 0);
    // The selector already shows axis 1, so no selection follows the probes: the line
    // still addresses axis 1, the last one probed.
    QCOMPARE(SelectionsOf(line.received()), (QList<int>{4, 3, 2, 1}));
    QCOMPARE(int(ActiveAxis), 1);
    QVERIFY(windows.boxes().empty());
}

void StartScreenTest::portCannotBeOpened_data()
{
    // Each way an open fails, with the line the box adds: the port, where it goes, the
    // cause in plain words and the remedy.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("cause");
    // The first column is a keyword by which the test body sets up the failure; the second is the
    // exact text expected in the error box.
    QTest::newRow("no such device") << "missing"
                                    << "no such device; not plugged in, or the port is assigned to the wrong device "
                                       "(Ports on the start screen)";
    QTest::newRow("held by another open") << "held"
                                          << "in use by another program; close the program that holds it";
    QTest::newRow("network port refused")
        << "refused"
        << "the network port refused the connection or did not answer; check the host, the port number and that "
           "the serial server there runs";
    QTest::newRow("permission denied")
        << "forbidden"
        << "permission denied; add the user to the dialout group (sudo adduser $USER dialout) and log in again";
}

namespace {
// A TCP port on this machine that nobody listens on: connections to it are refused.
int refusingTcpPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The address is zeroed, so the port is 0 and bind lets the system pick a free one.
    // getsockname reads back which one it was, and closing the socket leaves that port without a
    // listener.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr *>(&a), len);
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    // The port is stored in network byte order and must be converted before it is written into the
    // port name.
    return ntohs(a.sin_port);
}

// Opens COM1 as a user without access to the device (mode 000): as root, with the
// effective user switched to nobody for the open, since root may open it anyway.
bool startAsUserWithoutAccess(const std::string &device)
{
    ::chmod(device.c_str(), 0);
    // For an ordinary user the mode 000 is enough. Root passes over file modes, so only then is
    // the effective user switched; the real user stays root, which allows the switch back.
    const bool root = ::geteuid() == 0;
    if (root && ::seteuid(65534) != 0)
        return false;
    Frm_start->Btn_start->click();
    // The user is restored before the mode is, because nobody may not change the mode of a file
    // owned by someone else.
    if (root && ::seteuid(0) != 0)
        return false;
    ::chmod(device.c_str(), 0620);
    // True means only that START was pressed under these conditions. Whether the open failed as it
    // should is for the caller to check.
    return true;
}
}  // namespace

void StartScreenTest::portCannotBeOpened()
{
    QFETCH(QString, how);
    QFETCH(QString, cause);
    WindowHarness windows;
    SimLine line({1});
    int other = -1;
    if (how == "held") {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test, and
        // O_NONBLOCK lets the open return without waiting for a carrier.
        other = ::open(line->slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(other >= 0);
        // A flock lock belongs to the open file description, so it conflicts with a second open
        // even within this one process. A record lock set with fcntl belongs to the process and
        // would not get in the way here.
        QCOMPARE(flock(other, LOCK_EX | LOCK_NB), 0);
    } else if (how == "missing") {
        PortNames[1] = "/dev/veltra-no-such-port";
    } else if (how == "refused") {
        PortNames[1] = "tcp://127.0.0.1:" + std::to_string(refusingTcpPort());
    }
    // The answer must be in place before START is pressed, as the click returns only after the
    // boxes have been dealt with.
    windows.answer({Answer::No});
    if (how == "forbidden")
        QVERIFY(startAsUserWithoutAccess(line->slavePath()));
    else
        Frm_start->Btn_start->click();
    // Both values go into one arg call, which replaces the markers in a single pass, so a percent
    // sign in a port name is not taken for a marker.
    const QString line2 = QString("COM1 (%1): %2").arg(QString::fromStdString(PortNames[1]), cause);
    QCOMPARE(windows.boxTexts(), (QStringList{"ERROR: invalid handle", "ERROR: RS232 Initialization failed\n" + line2 +
                                                                           "\nExit program now ?"}));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Warning);
    QCOMPARE(windows.boxes()[1].icon, ui::Icon::Error);
    // Enter through the boxes keeps the program.
    QCOMPARE(windows.boxes()[1].defaultAnswer, Answer::No);
    QCOMPARE(Frm_start->Lab_systemstatus->text(), QString("not connected"));
    QCOMPARE(ComOpen, uint8_t(0));
    QVERIFY(Frm_start->isVisible());
    // The port list stays usable, so the operator can choose another port and try again.
    QVERIFY(Frm_start->CB_port->isEnabled());
    QVERIFY(!(Frm_main->windowState() & Qt::WindowMaximized));
    QCOMPARE(QString::fromStdString(line.received()), QString());
    if (other >= 0)
        ::close(other);
}

void StartScreenTest::portFailureYesQuits()
{
    WindowHarness windows;
    SimLine line({1});
    PortNames[1] = "/dev/veltra-no-such-port";
    windows.answer({Answer::Yes});
    // LoopEnds performs the click and tells whether the event loop ended with it, which is how
    // quitting is seen without ending the test process.
    QVERIFY(LoopEnds([] { Frm_start->Btn_start->click(); }));
    QCOMPARE(windows.boxes().size(), std::size_t(2));
    QCOMPARE(ComOpen, uint8_t(0));
}

void StartScreenTest::nobodyAnswers()
{
    WindowHarness windows;
    // The only controller is at axis 9, outside the scanned range of 1 to 4. It must receive no
    // command at all.
    SimLine line({9});
    choose(Scan4, Default);
    windows.answer({Answer::No});
    Frm_start->Btn_start->click();
    QCOMPARE(windows.boxTexts(), (QStringList{"No Veltra Controller found\nExit program now ?"}));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Warning);
    QCOMPARE(windows.boxes()[0].defaultAnswer, Answer::No);
    // A search without result leaves the port open and the start screen up when the answer is No,
    // so another search can follow at once. A failed send differs: there No closes the port and
    // shows the main window.
    QCOMPARE(ComOpen, uint8_t(1));
    QVERIFY(Frm_start->isVisible());
    QVERIFY(Frm_start->Lab_wait->isVisible());
    QCOMPARE(Frm_start->Lab_wait->text(), QString());
    QVERIFY(!(Frm_main->windowState() & Qt::WindowMaximized));
    QCOMPARE(int(ActiveAxis), 0);
    QCOMPARE(SelectionsOf(line.received()), (QList<int>{4, 3, 2, 1}));
    QCOMPARE(line.commands(9), Lines{});
}

void StartScreenTest::nobodyAnswersYesQuits()
{
    WindowHarness windows;
    SimLine line({9});
    // The axis list is left at "Dev 1", so the controller at axis 9 is not reached.
    choose(SingleAxis, DoNothing);
    windows.answer({Answer::Yes});
    QVERIFY(LoopEnds([] { Frm_start->Btn_start->click(); }));
    QCOMPARE(ComOpen, uint8_t(0));
    QCOMPARE(PortHandle, -1);
}

void StartScreenTest::probeSendFailsNoClosesAndShowsTheMainWindow()
{
    WindowHarness windows;
    SimLine line({1, 2, 3, 4});
    line->setFault(sim::Fault::Vanish, 4);  // the line goes away at the first probe
    choose(Scan4, Default);
    windows.answer({Answer::No});
    Frm_start->Btn_start->click();
    // One box for the failed send at axis 4: the scan stops there, and the probes of 3, 2 and 1
    // must not add boxes of their own.
    QCOMPARE(windows.boxTexts(), (QStringList{"Error 114,  No controller found\nExit program now ?"}));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Warning);
    QCOMPARE(windows.boxes()[0].defaultAnswer, Answer::No);
    QCOMPARE(ComOpen, uint8_t(0));
    QCOMPARE(PortHandle, -1);
    QCOMPARE(Frm_start->Lab_systemstatus->text(), QString("COM port closed"));
    QVERIFY(Frm_start->CB_port->isEnabled());
    QCOMPARE(Frm_main->windowTitle(), QString("Veltra"));  // caption and rows untouched
    QVERIFY(rowsShown({}));
    expectHandedOver();
}

void StartScreenTest::probeSendFailsYesQuitsWithoutSendingMore()
{
    WindowHarness windows;
    SimLine line({1, 2, 3, 4});
    line->setFault(sim::Fault::Vanish, 4);
    choose(Scan4, Default);
    windows.answer({Answer::Yes});
    QVERIFY(LoopEnds([] { Frm_start->Btn_start->click(); }));
    QCOMPARE(windows.boxes().size(), std::size_t(1));  // no further probe, no "not found" box
    QCOMPARE(ComOpen, uint8_t(0));
    QCOMPARE(Frm_main->windowTitle(), QString("Veltra"));
}

void StartScreenTest::closeComAboutAndStartOptions()
{
    WindowHarness windows;
    SimLine line({1});
    // No search is needed here; this is the shortest way to an open port that can then be closed
    // by the button.
    choose(NoSearch, DoNothing);
    Frm_start->Btn_start->click();
    Frm_main->Btn_close->click();
    QCOMPARE(ComOpen, uint8_t(1));
    Frm_start->Btn_closeCom->click();
    QCOMPARE(ComOpen, uint8_t(0));
    QCOMPARE(PortHandle, -1);
    QVERIFY(Frm_start->CB_port->isEnabled());
    QCOMPARE(Frm_start->Lab_systemstatus->text(), QString("COM port closed"));

    Frm_start->Btn_about->click();
    QCOMPARE(windows.boxes().size(), std::size_t(1));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Information);
    QVERIFY(windows.boxes()[0].text.contains("Veltra Controller"));
    QVERIFY(windows.boxes()[0].text.contains(TFrm_start::VersionText));

    // Option 0 comes last so that the axis list is seen to be enabled again after it was disabled,
    // not just left enabled from the start.
    for (int option : {1, 2, 3, 0}) {
        Frm_start->RG_StartOption->setItemIndex(option);
        QCOMPARE(Frm_start->CB_axis->isEnabled(), option == 0);
    }
    // The label is emptied first; otherwise the text set earlier would pass for the one that
    // activation writes. sendEvent delivers the event at once, so no window manager has to
    // activate the window.
    Frm_start->Label2->setText(QString());
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(Frm_start, &activate);
    QCOMPARE(Frm_start->Label2->text(), TFrm_start::VersionText);
}

void StartScreenTest::pictureLegendFollowsTheMouse()
{
    WindowHarness windows;
    // Builds the move event and delivers it straight to the widget, so the test does not depend on
    // where the real pointer is.
    auto moveTo = [](QWidget *w, QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    };
    moveTo(Frm_start->Image1, QPoint(300, 20));
    QVERIFY(!Frm_start->Memo1);
    moveTo(Frm_start->Image1, QPoint(100, 340));
    QVERIFY(Frm_start->Memo1 && Frm_start->Memo1->isVisible());
    QCOMPARE(Frm_start->Memo1->toPlainText(), QString("Picture shows:\n\n X:  Tarsis-L\n Y:  Tarsis-S\n Z:  Tarsis-S"));
    QCOMPARE(Frm_start->Memo1->accessibleName(), QString("Picture legend"));
    QVERIFY(Frm_start->Memo1->isReadOnly());
    moveTo(Frm_start->Image1, QPoint(215, 340));  // the edge is outside
    QVERIFY(!Frm_start->Memo1->isVisible());
    // Rows and columns of the area's border, as the operator meets them.
    const struct {
        int x, y;
        // The points lie on both sides of each border: columns 34 to 214 and rows 307 to 383 are
        // inside, while 33 and 215, 306 and 384 are outside. Column 215 was tried just above
        // through a real event.
        bool inside;
    } points[] = {{34, 307, true}, {214, 383, true}, {33, 340, false}, {120, 306, false}, {120, 384, false}};
    for (const auto &p : points) {
        Frm_start->Image1MouseMove(p.x, p.y);
        QCOMPARE(Frm_start->Memo1->isVisibleTo(Frm_start), p.inside);
    }
    // Leaving the picture straight from inside leaves the legend up until the next
    // move over the picture outside the area.
    moveTo(Frm_start->Image1, QPoint(100, 340));
    moveTo(Frm_start, QPoint(2, 2));
    QVERIFY(Frm_start->Memo1->isVisibleTo(Frm_start));
    moveTo(Frm_start->Image1, QPoint(300, 20));
    QVERIFY(!Frm_start->Memo1->isVisibleTo(Frm_start));
}

// The picture is the stage drawing of stages.svg, painted at its size: a wrong point, colour
// or gradient shows as pixels that differ. The two renderers place the glyphs of the small
// texts a little differently, so only the axis letters and names are left out. The start
// screen's picture label shows that drawing wherever no other widget lies on it.
void StartScreenTest::pictureIsTheStageDrawing()
{
    WindowHarness windows;
    QImage drawn(377, 469, QImage::Format_RGB32);
    // A new QImage has undefined contents, so both images are filled with the same white before
    // painting. Otherwise spots the drawing leaves bare would differ at random.
    drawn.fill(Qt::white);
    QPainter painter(&drawn);
    stage_picture::paint(painter);
    painter.end();

    QImage expected(377, 469, QImage::Format_RGB32);
    expected.fill(Qt::white);
    // The path is put together at compile time from the source directory, so the drawing is read
    // from the source tree when the test runs.
    QSvgRenderer svg(QStringLiteral(VELTRA_SOURCE_DIR "/shell/stages.svg"));
    QVERIFY(svg.isValid());
    painter.begin(&expected);
    svg.render(&painter, QRectF(0, 0, 377, 469));
    painter.end();

    // The largest difference in any one colour channel. For (10, 20, 30) against (12, 20, 23) it
    // is 7, which is just over the limit of 6 used below.
    const auto maxDifference = [](QRgb a, QRgb b) {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    };
    QRegion texts;
    for (const QRect box : {QRect(250, 392, 50, 16), QRect(284, 236, 50, 16), QRect(242, 112, 50, 16),
                            QRect(328, 352, 18, 22), QRect(274, 206, 18, 22), QRect(232, 86, 18, 22)})
        texts += box;
    QStringList differing;
    for (int y = 0; y < 469; ++y) {
        for (int x = 0; x < 377; ++x) {
            if (maxDifference(drawn.pixel(x, y), expected.pixel(x, y)) > 6 && !texts.contains(QPoint(x, y)))
                differing << QString("(%1,%2)").arg(x).arg(y);
        }
    }
    // Up to eight stray pixels are accepted. On failure the message lists at most the first twenty
    // places, which usually shows where the drawing went wrong.
    QVERIFY2(differing.size() <= 8, qPrintable(differing.mid(0, 20).join(' ')));

    QLabel *label = Frm_start->Image1;
    QCOMPARE(label->size(), QSize(377, 469));
    const QImage shown = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A grab has the size in device pixels. With a screen scale of 2 it would be 754 by 938, so
    // the test stops here rather than comparing pixels that do not correspond.
    QCOMPARE(shown.size(), drawn.size());
    QRegion covered;
    // The grab includes the label's children, so the area of each visible one is left out. Direct
    // children are enough, as their geometry is in the label's coordinates and their own children
    // are clipped to them.
    for (QWidget *child : label->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->isVisibleTo(label))
            covered += child->geometry();
    // No tolerance this time: both images should come from the same painting code, so even a
    // difference of 1 in one channel counts.
    int shownDiffering = 0;
    for (int y = 0; y < 469; ++y)
        for (int x = 0; x < 377; ++x)
            if (!covered.contains(QPoint(x, y)) && maxDifference(shown.pixel(x, y), drawn.pixel(x, y)) > 0)
                ++shownDiffering;
    QCOMPARE(shownDiffering, 0);
}

// Supplies main with the application object the widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(StartScreenTest)
#include "test_start_screen.moc"
