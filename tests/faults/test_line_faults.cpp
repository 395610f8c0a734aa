// Every exchange family of the program against a line that misbehaves: the simulator's
// faults during START's probes, translate (command line, tool buttons, sliders, Update,
// Set to default), the position monitor's poll, the editor's receive tick, Read List,
// Store, Read Veltra and the copy. Each exchange must end within the time its reads and
// questions allow, without spinning a core and without crashing, and the program must
// stay usable: after Close COM and a fresh simulator, START finds the axis again.
//
// Every question is answered No (keep the port open, keep the axis): that is the longest
// path, on which every remaining command of a sequence still goes out and fails.
#include "console/VeltraEditor.h"
#include "console/VeltraPosition.h"
#include "link/AxisSelect.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "link/Translator.h"
#include "macros/VeltraFile.h"
#include "macros/VeltraMacro.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"
#include "support/DriverFixture.h"
#include "support/SimLine.h"
#include "support/WindowHarness.h"
#include "ui/RadioGroup.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <optional>

using sim::Fault;
using ui::Answer;
using veltra::test::msSince;
using veltra::test::processCpuMs;

namespace {

enum StartOption { SingleAxis = 0, Scan4 = 1 };
enum StageOption { DoNothing = 0, Default = 3 };

void start(StartOption option, StageOption stage)
{
    Frm_start->RG_StartOption->setItemIndex(option);
    Frm_start->RG_StageOption->setItemIndex(stage);
    Frm_start->Btn_start->click();
}

void enterCommand(const QString &text)
{
    Frm_editor->Edit_cmd->clear();
    QTest::keyClicks(Frm_editor->Edit_cmd, text);
    QTest::keyClick(Frm_editor->Edit_cmd, Qt::Key_Return);
}

// One exchange family: how to bring the program to it, and how to run it.
struct Family {
    const char *name;
    bool faultBeforeStart;  // START's own probes meet the fault
    std::function<void()> prepare;
    std::function<void()> run;
};

void noPreparation() {}

// The monitor's poll and the editor's receive tick run off timers; the tests drive them
// by hand, except where the timer itself is what is watched.
void quietTimers()
{
    Frm_position->Timer1->stop();
}

const std::vector<Family> &families()
{
    static const std::vector<Family> f = {
        {"START", true, noPreparation, [] { start(Scan4, Default); }},
        {"command line", false, noPreparation, [] { enterCommand("TP"); }},
        {"tool button", false, noPreparation, [] { Frm_editor->Btn_31->click(); }},  // Tell Position
        {"STOP button", false, noPreparation, [] { Frm_editor->Btn_stop->click(); }},
        {"slider", false, noPreparation, [] { Frm_editor->TrackBar1->setValue(Frm_editor->TrackBar1->value() + 1); }},
        {"Update", false, noPreparation, [] { Frm_main->Btn_update->click(); }},
        {"Set to default", false, noPreparation, [] { Frm_main->Settodefault1->trigger(); }},
        {"monitor poll", false,
         [] {
             Frm_position->showNormal();
             Frm_position->Timer1->stop();
         },
         [] {
             for (int i = 0; i < 3; ++i)
                 Frm_position->Timer1Timer();
         }},
        {"receive tick", false,
         [] {
             Frm_editor->RG_mode->setItemIndex(1);  // Straight: the reply shows through the timer
             QVERIFY(Frm_editor->Timer1->isActive());
         },
         [] {
             enterCommand("TP");
             QTest::qWait(1500);  // the timer's own ticks over the reply, garbage or silence
         }},
        {"Read List", false, noPreparation, [] { Frm_macro->Btn_read->click(); }},
        {"Store", false,
         [] {
             Frm_macro->Edit2->setText("5");
             Frm_macro->Edit1->setText("MR1000,WS");
         },
         [] { Frm_macro->Btn_store->click(); }},
        {"Read Veltra", false, noPreparation, [] { Frm_file->Btn_readveltra->click(); }},
        {"copy", false,
         [] {
             Frm_file->FileMacros.set(1, "MR1000");
             Frm_file->FileMacros.set(7, "MN,MR-500,WS");
         },
         [] { Frm_file->Btn_copy->click(); }},
    };
    return f;
}

// The rows are many and mostly wait on the line's time-outs: CTest runs them as several
// processes side by side, each taking every n-th row (VELTRA_TEST_SHARD="k/n"; all rows
// when it is unset).
bool inThisShard(int row)
{
    const QStringList shard = qEnvironmentVariable("VELTRA_TEST_SHARD").split('/');
    if (shard.size() != 2)
        return true;
    const int n = shard[1].toInt();
    return n <= 1 || row % n == shard[0].toInt();
}

int familyIndex(const char *name)
{
    for (std::size_t i = 0; i < families().size(); ++i)
        if (QString(families()[i].name) == name)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

class LineFaultsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { InitApplication(); }
    void everyExchangeSurvivesTheFault_data();
    void everyExchangeSurvivesTheFault();
    void monitorAsksOnceWhenThePortWasClosed();
};

void LineFaultsTest::everyExchangeSurvivesTheFault_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("fault");
    // Every family meets the faults of any reply: the line vanishing, silence, junk and
    // NUL bytes, a flood over 1200 bytes and a line over 255 characters.
    const Fault common[] = {Fault::Vanish, Fault::Silent, Fault::Garbage, Fault::Flood, Fault::LongReply};
    int row = 0;
    for (std::size_t i = 0; i < families().size(); ++i)
        for (Fault f : common)
            if (inThisShard(row++))
                QTest::addRow("%s, %s", families()[i].name, sim::faultName(f).data()) << int(i) << int(f);
    // And the faults of the records and listings where they are read.
    const std::pair<const char *, Fault> specific[] = {
        {"START", Fault::EmptyTb},          {"monitor poll", Fault::ShortTp}, {"monitor poll", Fault::ShortTf},
        {"monitor poll", Fault::GarbledTp}, {"monitor poll", Fault::BadTf},   {"STOP button", Fault::ShortTp},
        {"STOP button", Fault::GarbledTp},  {"Read List", Fault::BadListing}, {"Read Veltra", Fault::BadListing},
    };
    for (const auto &[name, f] : specific)
        if (inThisShard(row++))
            QTest::addRow("%s, %s", name, sim::faultName(f).data()) << familyIndex(name) << int(f);
}

void LineFaultsTest::everyExchangeSurvivesTheFault()
{
    QFETCH(int, family);
    QFETCH(int, fault);
    const Family &fam = families()[static_cast<std::size_t>(family)];
    WindowHarness windows;  // answers No to every question
    std::optional<SimLine> line(std::in_place, std::vector<int>{1, 2});

    if (!fam.faultBeforeStart) {
        start(Scan4, Default);
        QVERIFY(Frm_main->isVisible());
        QCOMPARE(int(ActiveAxis), 1);
        quietTimers();
        fam.prepare();
        QVERIFY((*line)->waitIdle(3000));
        windows.clearBoxes();
    }
    (*line)->setFault(static_cast<Fault>(fault));

    const auto wall0 = veltra::test::Clock::now();
    const double cpu0 = processCpuMs();
    fam.run();
    const double wallMs = msSince(wall0);
    const double cpuMs = processCpuMs() - cpu0;

    // The longest path is START's scan of four axes with its presets against a silent
    // line, each read ending after 800 ms, each failure asking twice: well under a minute.
    QVERIFY2(wallMs < 45000, qPrintable(QString("took %1 ms").arg(wallMs)));
    // Waiting on the line costs no CPU: a spinning wait would show as a full core. The
    // 150 ms cover the windows' own work (a flood fills the report pane) and the simulator.
    QVERIFY2(cpuMs < 0.25 * wallMs + 150, qPrintable(QString("CPU %1 ms over %2 ms").arg(cpuMs).arg(wallMs)));
    QCOMPARE(int(RS_busy), 0);

    // Usable again: Close COM, a fresh simulator, START finds the axis.
    if (Frm_main->isVisible())
        Frm_main->Btn_close->click();
    QVERIFY(Frm_start->isVisible());
    Frm_start->Btn_closeCom->click();
    QCOMPARE(int(ComOpen), 0);
    line.reset();
    line.emplace(std::vector<int>{1});
    windows.clearBoxes();
    start(SingleAxis, DoNothing);
    QVERIFY(Frm_main->isVisible());
    QCOMPARE(int(ComOpen), 1);
    QCOMPARE(int(ActiveAxis), 1);
    QCOMPARE(int(AxisConnected[1]), 1);
    QCOMPARE(line->commands(1), (std::vector<std::string>{"TB", "EF"}));
    QCOMPARE(windows.boxTexts(), QStringList());
}

// When the answer to the failed position read closes the port, the following error is
// not asked for: one question, and nothing more goes to the (closed) line.
void LineFaultsTest::monitorAsksOnceWhenThePortWasClosed()
{
    WindowHarness windows;
    SimLine line({1});
    start(SingleAxis, DoNothing);
    QVERIFY(Frm_main->isVisible());
    Frm_position->showNormal();
    Frm_position->Timer1->stop();
    const unsigned closures = PortClosures(ProgramLine());
    line->setFault(Fault::Vanish, 1);
    windows.answer({Answer::Yes});
    Frm_position->Timer1Timer();
    QCOMPARE(windows.boxTexts().filter("Close COM port now?").size(), 1);
    QCOMPARE(windows.unexpected(), 0);
    QCOMPARE(PortClosures(ProgramLine()), closures + 1);
    QCOMPARE(int(ComOpen), 0);
    QCOMPARE(Frm_position->Lab_info->text(), QString("TP read error"));
    QVERIFY(Frm_start->isVisible());
    QCOMPARE(int(RS_busy), 0);
}

QTEST_MAIN(LineFaultsTest)
#include "test_line_faults.moc"
