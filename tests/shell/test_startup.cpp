// Program start and end: the seven windows, their states, and the ways out.
#include "console/VeltraEditor.h"
#include "console/VeltraHelp.h"
#include "console/VeltraPlot.h"
#include "console/VeltraPosition.h"
#include "macros/VeltraFile.h"
#include "macros/VeltraMacro.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"
#include "support/EventLoop.h"
#include "support/PortNamesGuard.h"
#include "support/PtyPair.h"
#include "support/WindowHarness.h"
#include "ui/RadioGroup.h"
#include "ui/StatusRow.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

namespace {

// FIONREAD asks the kernel how much is waiting to be read and consumes nothing. n starts at -1, so
// if the ioctl fails the caller's comparison with 0 fails too, rather than passing for a silent
// line.
int bytesWaiting(int fd)
{
    int n = -1;
    ioctl(fd, FIONREAD, &n);
    return n;
}

}  // namespace

// The windows, the port state and PortNames are globals shared by all the slots, which Qt Test
// runs in the order declared here. The last two tests start by expecting Frm_main to be null, so a
// test that builds windows has to leave those pointers cleared behind it.
class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once, before the first test slot, so a single initialisation serves them
    // all.
    void initTestCase() { InitApplication(); }
    void sevenWindowsWithTheirCaptionsAndStates();
    void startingOpensNothingAndSendsNothing();
    void quitEndsTheEventLoopAndClosesThePort();
    void closingTheStartScreenEndsTheProgram();
    void closingTheMainWindowEndsTheProgram();
    void closingAChildWindowMinimizesIt();
    void destroyingTheMainWindowClosesThePort();
    void theStartScreenComesFirstTheOtherWindowsAfterItsPaint();
    void inputBeforeThatPaintBuildsTheWindowsFirst();
};

void StartupTest::sevenWindowsWithTheirCaptionsAndStates()
{
    QCOMPARE(QApplication::applicationName(), QString("Veltra Controller"));
    WindowHarness windows;
    struct Row {
        QWidget *window;
        const char *className;
        const char *objectName;
        const char *caption;
    } rows[] = {
        {Frm_main, "TFrm_main", "Frm_main", "Veltra"},
        {Frm_start, "TFrm_start", "Frm_start", "Veltra Operating Environment"},
        {Frm_editor, "TFrm_editor", "Frm_editor", "Veltra Command Editor"},
        {Frm_position, "TFrm_position", "Frm_position", "Stage Position"},
        {Frm_macro, "TFrm_macro", "Frm_macro", "Veltra Macro Manager"},
        {Frm_file, "TFrm_file", "Frm_file", "Veltra File Manager"},
        {Frm_help, "TFrm_help", "Frm_help", "Veltra Command Set"},
    };
    for (const Row &r : rows) {
        // A null window has to stop the test here, because the next lines dereference it. QVERIFY2
        // returns from the test on failure and prints the object name, which tells the rows apart.
        QVERIFY2(r.window, r.objectName);
        // For two const char pointers QCOMPARE compares the text, not the addresses.
        QCOMPARE(r.window->metaObject()->className(), r.className);
        QCOMPARE(r.window->objectName(), QString(r.objectName));
        QCOMPARE(r.window->windowTitle(), QString(r.caption));
    }

    // What the operator sees: the start screen; the frame minimized with the editor
    // shown inside it and the monitor and macro manager minimized; the rest hidden.
    QVERIFY(Frm_start->isVisible());
    QVERIFY(Frm_start->isWindow());
    QVERIFY(Frm_main->isVisible());
    // windowState() is a set of flags, so only the minimized bit is tested; others may be set
    // beside it.
    QVERIFY(Frm_main->windowState() & Qt::WindowMinimized);
    const auto children = Frm_main->mdiArea()->subWindowList(QMdiArea::CreationOrder);
    // The three children, then the position plot, hidden until the operator opens it.
    QCOMPARE(children.size(), 4);
    // The cast to the base class gives both sides the same type, as QCOMPARE needs.
    QCOMPARE(children[0], static_cast<QMdiSubWindow *>(Frm_editor));
    QCOMPARE(children[1], static_cast<QMdiSubWindow *>(Frm_position));
    QCOMPARE(children[2], static_cast<QMdiSubWindow *>(Frm_macro));
    QCOMPARE(children[3], static_cast<QMdiSubWindow *>(Frm_plot));
    QVERIFY(!Frm_plot->isVisible());
    QVERIFY(Frm_editor->isVisible() && !Frm_editor->isMinimized());
    QVERIFY(Frm_position->isMinimized());
    QVERIFY(Frm_macro->isMinimized());
    QVERIFY(!Frm_file->isVisible());
    QVERIFY(Frm_file->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!Frm_help->isVisible());
    // The window type is a value of several bits, and Qt::Tool shares bits with Qt::Window and
    // Qt::Dialog. Hence the type is masked out and compared whole; testing single bits would also
    // accept other types.
    QCOMPARE(Frm_help->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    // The start screen offers no close box: it ends the program from Quit.
    QVERIFY(!(Frm_start->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(Frm_start->windowFlags() & Qt::WindowMaximizeButtonHint));
    for (int axis = 1; axis <= 4; ++axis)
        QVERIFY(!Frm_main->statusRow(axis)->isVisible());
    QVERIFY(Frm_position->Timer1->isActive());
    QVERIFY(!Frm_editor->Timer1->isActive());
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), -1);
}

void StartupTest::startingOpensNothingAndSendsNothing()
{
    // Every COM port leads to a line of our own; after start-up none may be held or
    // have carried a byte.
    std::vector<std::unique_ptr<veltra::test::PtyPair>> lines;
    PortNamesGuard portNames;
    for (int n = 1; n <= 6; ++n) {
        lines.push_back(std::make_unique<veltra::test::PtyPair>());
        PortNames[n] = lines.back()->slavePath();
    }
    {
        // The inner block destroys the windows while the pty pairs and the port names still exist.
        WindowHarness windows;
        // qWait keeps the event loop running, which a plain sleep would not, and without it no
        // timer would fire.
        QTest::qWait(300);  // let the monitor's timer tick
        QCOMPARE(ComOpen, uint8_t(0));
        QCOMPARE(PortHandle, -1);
        QCOMPARE(ActiveAxis, uint8_t(0));
        QCOMPARE(ComPort, uint8_t(0));
        for (auto &line : lines) {
            // What the program writes to a slave turns up at its master, so 0 here means nothing
            // was sent on this line.
            QCOMPARE(bytesWaiting(line->master()), 0);
            // O_NOCTTY keeps the pty from becoming the controlling terminal of the test, and
            // O_NONBLOCK keeps the open from waiting for a carrier.
            const int fd = ::open(line->slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            QVERIFY(fd >= 0);
            // A flock belongs to the open file description, not to the process, so a lock taken by
            // the program's code in this same process would still make this call fail. LOCK_NB
            // makes it return at once instead of waiting.
            QCOMPARE(flock(fd, LOCK_EX | LOCK_NB), 0);  // nobody holds the port
            ::close(fd);
        }
        QVERIFY(windows.boxes().empty());
    }
}

void StartupTest::quitEndsTheEventLoopAndClosesThePort()
{
    WindowHarness windows;
    veltra::test::PtyPair line;
    PortNamesGuard portNames;
    PortNames[1] = line.slavePath();
    // The port is opened first, since otherwise the closed state checked below would hold without
    // Quit doing anything. RS_init(1) needs PortNames[1] to be set already.
    QCOMPARE(RS_init(1), uint8_t(0));
    QVERIFY(LoopEnds([] { Frm_start->BtnQuit->click(); }));
    QCOMPARE(ComOpen, uint8_t(0));
    QCOMPARE(PortHandle, -1);
    QVERIFY(windows.boxes().empty());
}

void StartupTest::closingTheStartScreenEndsTheProgram()
{
    WindowHarness windows;
    QVERIFY(LoopEnds([] { Frm_start->close(); }));
}

void StartupTest::closingTheMainWindowEndsTheProgram()
{
    WindowHarness windows;
    QVERIFY(LoopEnds([] { Frm_main->close(); }));
}

void StartupTest::closingAChildWindowMinimizesIt()
{
    WindowHarness windows;
    Frm_editor->close();
    QVERIFY(Frm_editor->isMinimized());
    // The editor still counts among the four sub-windows, so closing it has not removed it from
    // the area.
    QCOMPARE(Frm_main->mdiArea()->subWindowList().size(), 4);
    // This window starts hidden, so it must be shown first for the check after close() to mean
    // anything.
    Frm_file->show();
    Frm_file->close();
    QVERIFY(!Frm_file->isVisible());
    Frm_help->show();
    Frm_help->close();
    QVERIFY(!Frm_help->isVisible());
    QVERIFY(Frm_help != nullptr);
}

void StartupTest::destroyingTheMainWindowClosesThePort()
{
    veltra::test::PtyPair line;
    PortNamesGuard portNames;
    PortNames[1] = line.slavePath();
    {
        WindowHarness windows;
        QCOMPARE(RS_init(1), uint8_t(0));
        QCOMPARE(ComOpen, uint8_t(1));
        delete Frm_main;
        // The sub-windows die with the frame that contains them, so these pointers would dangle
        // when the harness is destroyed at the end of the block.
        Frm_main = nullptr;
        Frm_editor = nullptr;
        Frm_position = nullptr;
        Frm_macro = nullptr;
        // Checked before the harness goes, so that the closing can only be due to the delete
        // above.
        QCOMPARE(ComOpen, uint8_t(0));
        QCOMPARE(PortHandle, -1);
    }
}

// The program's own start: only the start screen before its first paint; the frame and
// the other windows right after it, in their state at start.
void StartupTest::theStartScreenComesFirstTheOtherWindowsAfterItsPaint()
{
    ShowStartScreenThenCreateWindows();
    QVERIFY(Frm_start && Frm_start->isVisible());
    // No events have been processed since the call, so the first paint is still to come.
    QVERIFY(!Frm_main);
    QVERIFY(!Frm_editor && !Frm_position && !Frm_macro && !Frm_plot && !Frm_file && !Frm_help);
    // qWaitFor processes events between its checks, which lets the paint happen; 5000 ms is only
    // the upper limit.
    QVERIFY(QTest::qWaitFor([] { return Frm_main != nullptr; }, 5000));
    QVERIFY(Frm_editor && Frm_position && Frm_macro && Frm_plot && Frm_file && Frm_help);
    QVERIFY(Frm_main->isVisible() && (Frm_main->windowState() & Qt::WindowMinimized));
    QVERIFY(Frm_editor->isVisible() && !Frm_editor->isMinimized());
    QVERIFY(Frm_position->Timer1->isActive());
    QCOMPARE(Frm_main->mdiArea()->subWindowList(QMdiArea::CreationOrder).size(), 4);
    DestroyWindows();
}

// A key reaching the start screen before its first paint: the windows that the key may
// lead to exist before the key is handled.
void StartupTest::inputBeforeThatPaintBuildsTheWindowsFirst()
{
    ShowStartScreenThenCreateWindows();
    QVERIFY(!Frm_main);
    bool builtBeforeTheKey = false;
    // A local class cannot capture variables, so the result goes out through a pointer.
    struct Watch : QObject {
        bool *seen;
        explicit Watch(bool *s) : seen(s) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            // Qt runs the filter installed last first, so this one sees the key ahead of any
            // earlier filter on Frm_start and ahead of the widget's own handler. The windows must
            // have been built before even that.
            if (e->type() == QEvent::KeyPress)
                *seen = Frm_main && Frm_editor && Frm_help;
            // False passes the event on, so the start screen handles it as usual.
            return false;
        }
    } watch(&builtBeforeTheKey);
    Frm_start->installEventFilter(&watch);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // sendEvent delivers the key directly and returns once it is handled, so no queued paint can
    // slip in and build the windows instead. The key may therefore live on the stack.
    QApplication::sendEvent(Frm_start, &key);
    // The flag also stays false if the key never reached the filter, so this covers both delivery
    // and order.
    QVERIFY(builtBeforeTheKey);
    Frm_start->removeEventFilter(&watch);
    DestroyWindows();
}

// The macro supplies a main() that creates the QApplication and runs the slots. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(StartupTest)
#include "test_startup.moc"
