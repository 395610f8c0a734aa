// The line log window against the simulated controllers: what START and the monitor
// send and receive shows with its directions and bytes, and the log adds nothing.
#include "console/VeltraLog.h"
#include "console/VeltraPosition.h"
#include "core/LineLog.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "shell/Startup.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"
#include "support/SimLine.h"
#include "support/StartLeaves.h"
#include "support/WindowHarness.h"
#include "ui/RadioGroup.h"
#include "ui/ValueLabel.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList shownLines()
{
    Frm_log->Timer1Timer();
    return Frm_log->Memo_log->toPlainText().split('\n', Qt::SkipEmptyParts);
}

// The lines of `lines` with direction `dir` ("TX" or "RX"): their byte fields.
QStringList bytesOf(const QStringList &lines, const QString &dir)
{
    QStringList out;
    const QString mark = "  " + dir + "  ";
    for (const QString &l : lines)
        if (const auto at = l.indexOf(mark); at >= 0)
            out << l.mid(at + mark.size());
    return out;
}

QString readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Lets the monitor poll `polls` times at its own pace, then waits for the line to settle.
void letMonitorPoll(SimLine &line, int polls)
{
    Frm_position->showNormal();  // a minimized monitor leaves the line alone
    Frm_position->Timer1->start();
    QTest::qWait(polls * 250 + 100);
    Frm_position->Timer1->stop();
    line->waitIdle(3000);
    QTest::qWait(30);  // more than the gap that ends the last entry
}

void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Answers the real file dialogs that open while it lives as an operator does: pastes
// `name` into the file name and presses Enter. A box the dialog shows of its own (a question
// about replacing the file) is noted and answered Yes, as the operator did.
class FileDialogDriver
{
public:
    explicit FileDialogDriver(const QString &name)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this, name] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<QFileDialog *>(modal); dialog && dialog != m_answered) {
                m_answered = dialog;
                openedIn << QDir(dialog->directory()).absolutePath();
                auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
                QVERIFY(edit);
                edit->setText(name);  // pasted: typed, it would open the completion list
                QTest::keyClick(edit, Qt::Key_Return);
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                dialogsOwnBoxes << box->text();
                box->button(QMessageBox::Yes)->click();
            }
        });
        m_timer.start();
    }

    QStringList openedIn;         // the folder each dialog showed
    QStringList dialogsOwnBoxes;  // the dialog's own questions

private:
    QTimer m_timer;
    QPointer<QObject> m_answered;  // a dialog answered (a later one may take its address)
};

// Runs the accessible action `name` of `widget`, as a screen reader does.
void accessibleAction(QWidget *widget, const QString &name)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface && iface->actionInterface());
    QVERIFY2(iface->actionInterface()->actionNames().contains(name),
             qPrintable(iface->actionInterface()->actionNames().join(", ")));
    iface->actionInterface()->doAction(name);
}

}  // namespace

class LineLogWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { InitApplication(); }
    void init()
    {
        ProgramLineLog().stopFile();  // a file an earlier test logged to
        ProgramLineLog().clear();
    }
    void showsStartProbesAndMonitorRecords();
    void filterPauseAndClear();
    void saveAsTextGivesTheSameLines();
    void logToFileAppendsWhilePollingAndStops();
    void theLogAddsNoByte();
    void aFailedWriteTurnsTheFileOffAndSaysWhy();
    void anExistingFileIsAppendedToReplacedOrLeft_data();
    void anExistingFileIsAppendedToReplacedOrLeft();
    void theChooserOpensAtTheLastLog();
    void theAccessibleToggleLogsAsAClickDoes();
    void escapeAndCloseHideIt();
};

void LineLogWindowTest::showsStartProbesAndMonitorRecords()
{
    WindowHarness windows;
    SimLine line({3});
    Frm_start->RG_StartOption->setItemIndex(1);  // network, scan 1 to 4
    Frm_start->Btn_start->click();
    QCOMPARE(int(ActiveAxis), 3);
    Frm_position->Timer1->stop();
    line->waitIdle(3000);
    Frm_main->findChild<QAction *>("mm_log")->trigger();
    QVERIFY(Frm_log->isVisible());
    letMonitorPoll(line, 2);

    const QStringList lines = shownLines();
    QVERIFY2(lines.size() > 8, qPrintable(lines.join('\n')));
    QVERIFY(lines[0].contains("  --  port opened: " + QString::fromStdString(PortNames[1])));
    const QStringList sent = bytesOf(lines, "TX");
    const QStringList received = bytesOf(lines, "RX");
    // The probes from axis 4 down, the echo of the found one switched off, then the polls.
    QCOMPARE(sent.mid(0, 5), (QStringList{"<SOH>3TB<CR>", "<SOH>2TB<CR>", "EF<CR>", "<SOH>1TB<CR>", "<SOH>0TB<CR>"}));
    QVERIFY(sent.contains("TP<CR>"));
    QVERIFY(sent.contains("TF<CR>"));
    // Axis 3 answers its probe (its echo is still on; the reply is read up to its LF and
    // the ETX after it is discarded unread) and the monitor's records.
    QVERIFY2(std::any_of(received.begin(), received.end(),
                         [](const QString &r) { return r.endsWith("TB<CR>B:0003<CR><LF>"); }),
             qPrintable(received.join('\n')));
    // The ETX after that LF is thrown away before the next exchange: shown, and marked so.
    QVERIFY2(received.contains("discarded: <ETX>"), qPrintable(received.join('\n')));
    QVERIFY(received.contains("P:+0000000000<CR><LF><ETX>"));
    QVERIFY(received.contains("F:+0000000000<CR><LF><ETX>"));
    // Each line starts with the wall-clock time and the milliseconds since the opening.
    QVERIFY(
        QRegularExpression(R"(^\d\d:\d\d:\d\d\.\d{3} +\d+\.\d{3} ms  TX  <SOH>3TB<CR>$)").match(lines[1]).hasMatch());

    // The hex view of the selection: 0x01 and the address character.
    Frm_log->CBox_hex->setChecked(true);
    const QStringList hex = bytesOf(shownLines(), "TX");
    QCOMPARE(hex[0], QString("01 33 54 42 0D"));
}

void LineLogWindowTest::filterPauseAndClear()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}));
    Frm_log->show();
    letMonitorPoll(line, 2);
    Frm_log->CB_direction->setCurrentIndex(1);  // sent only
    QStringList lines = shownLines();
    QVERIFY(!lines.isEmpty());
    for (const QString &l : lines)
        QVERIFY2(l.contains("  TX  "), qPrintable(l));
    Frm_log->CB_direction->setCurrentIndex(2);  // received only
    lines = shownLines();
    QVERIFY(!lines.isEmpty());
    for (const QString &l : lines)
        QVERIFY2(l.contains("  RX  "), qPrintable(l));
    Frm_log->CB_direction->setCurrentIndex(0);

    // Paused, the view stands still while the log goes on; resumed, it catches up.
    const qsizetype before = shownLines().size();
    Frm_log->Btn_pause->click();
    letMonitorPoll(line, 2);
    QCOMPARE(shownLines().size(), before);
    Frm_log->Btn_pause->click();
    QVERIFY(shownLines().size() >= before + 8);  // two polls: TP, its record, TF, its record

    Frm_log->Btn_clear->click();
    QCOMPARE(shownLines(), QStringList());
    QCOMPARE(Frm_log->Lab_count->text(), QString("0"));
}

void LineLogWindowTest::saveAsTextGivesTheSameLines()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}));
    Frm_log->show();
    letMonitorPoll(line, 2);
    QTemporaryDir dir;
    const QString path = dir.filePath("saved.txt");
    const QStringList lines = shownLines();
    QVERIFY(lines.size() >= 8);
    ui::SetFileResponder([&](const ui::FileDialogRequest &) { return path; });
    Frm_log->Btn_save->click();
    ui::SetFileResponder({});
    QCOMPARE(readFile(path), lines.join('\n') + '\n');
}

void LineLogWindowTest::logToFileAppendsWhilePollingAndStops()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}));
    QTemporaryDir dir;
    const QString path = dir.filePath("line.log");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier\n");
    }
    ui::SetFileResponder([&](const ui::FileDialogRequest &) { return path; });
    windows.answer({ui::Answer::Append});
    Frm_log->CBox_file->click();  // the window need not be shown for the file
    ui::SetFileResponder({});
    QVERIFY(Frm_log->CBox_file->isChecked());
    QCOMPARE(Frm_log->Lab_file->text(), path);

    Frm_position->showNormal();
    Frm_position->Timer1->start();
    QTest::qWait(600);
    const qsizetype whilePolling = readFile(path).count("  TX  TP<CR>");
    QVERIFY2(whilePolling >= 1, qPrintable(readFile(path)));  // written as it goes, not at the end
    letMonitorPoll(line, 2);
    Frm_log->Timer1Timer();
    const QString logged = readFile(path);
    QVERIFY(logged.startsWith("earlier\n"));
    QVERIFY(logged.count("  TX  TP<CR>") > whilePolling);
    QVERIFY(logged.contains("  RX  P:+0000000000<CR><LF><ETX>\n"));

    Frm_log->CBox_file->click();
    QVERIFY(!Frm_log->CBox_file->isChecked());
    QCOMPARE(Frm_log->Lab_file->text(), QString("off"));
    letMonitorPoll(line, 2);
    Frm_log->Timer1Timer();
    QCOMPARE(readFile(path), logged);
}

void LineLogWindowTest::theLogAddsNoByte()
{
    // The same polls with the log window closed and open: the simulator receives the same
    // bytes, and the log's sent bytes are exactly those.
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}));
    Frm_position->showNormal();
    Frm_position->Timer1->stop();  // only the polls below
    auto pollFourTimes = [&] {
        line->clearLog();
        for (int i = 0; i < 4; ++i)
            Frm_position->Timer1Timer();
        return line.received();
    };
    const std::string closed = pollFourTimes();
    Frm_log->show();
    ProgramLineLog().clear();
    const std::string open = pollFourTimes();
    QCOMPARE(QString::fromLatin1(open.data(), int(open.size())),
             QString::fromLatin1(closed.data(), int(closed.size())));
    QCOMPARE(open, std::string("TP\rTF\rTP\rTF\rTP\rTF\rTP\rTF\r"));
    QTest::qWait(30);
    std::string logged;
    linelog::LineLog &log = ProgramLineLog();
    for (uint64_t n = log.begin(); n < log.end(); ++n)
        if (log.at(n).kind == linelog::Kind::Sent)
            logged += log.at(n).view();
    QCOMPARE(QString::fromLatin1(logged.data(), int(logged.size())),
             QString::fromLatin1(open.data(), int(open.size())));
}

void LineLogWindowTest::aFailedWriteTurnsTheFileOffAndSaysWhy()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}));
    Frm_log->show();
    // A file system with no room left: every write fails.
    ui::SetFileResponder([&](const ui::FileDialogRequest &) { return QString("/dev/full"); });
    Frm_log->CBox_file->click();
    ui::SetFileResponder({});
    QVERIFY(Frm_log->CBox_file->isChecked());
    letMonitorPoll(line, 2);
    Frm_log->Timer1Timer();
    QCOMPARE(windows.boxTexts(),
             (QStringList{"Logging to file stopped: cannot write /dev/full: No space left on device\n"
                          "The lines before this were written whole; tick \"Log to file\" to log "
                          "again."}));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Error);
    QVERIFY(!Frm_log->CBox_file->isChecked());
    QCOMPARE(Frm_log->Lab_file->text(), QString("off: cannot write /dev/full: No space left on device"));
    // Said once: the next refreshes find nothing new.
    Frm_log->Timer1Timer();
    QCOMPARE(windows.boxes().size(), std::size_t(1));
}

void LineLogWindowTest::escapeAndCloseHideIt()
{
    WindowHarness windows;
    Frm_log->show();
    QVERIFY(QTest::qWaitForWindowExposed(Frm_log));
    QTest::keyClick(Frm_log->Memo_log, Qt::Key_Escape);
    QVERIFY(!Frm_log->isVisible());
    Frm_log->show();
    QCOMPARE(Frm_log->Btn_close->text(), QString("Close"));
    Frm_log->Btn_close->click();
    QVERIFY(!Frm_log->isVisible());
    // Shown again from the menu, with its lines.
    Frm_main->findChild<QAction *>("mm_log")->trigger();
    QVERIFY(Frm_log->isVisible());
}

void LineLogWindowTest::anExistingFileIsAppendedToReplacedOrLeft_data()
{
    QTest::addColumn<ui::Answer>("answer");
    QTest::addColumn<bool>("logging");
    QTest::addColumn<bool>("keepsEarlier");
    QTest::newRow("append") << ui::Answer::Append << true << true;
    QTest::newRow("replace") << ui::Answer::Replace << true << false;
    QTest::newRow("cancel") << ui::Answer::Cancel << false << true;
}

void LineLogWindowTest::anExistingFileIsAppendedToReplacedOrLeft()
{
    QFETCH(ui::Answer, answer);
    QFETCH(bool, logging);
    QFETCH(bool, keepsEarlier);
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}));
    Frm_log->show();
    QTemporaryDir dir;
    const QString path = dir.filePath("line.log");
    writeFile(path, "earlier\n");

    windows.answer({answer});
    FileDialogDriver operatorAt(path);
    QTest::mouseClick(Frm_log->CBox_file, Qt::LeftButton);
    // One question, saying what can happen to the file; none from the dialog itself.
    QCOMPARE(operatorAt.dialogsOwnBoxes, QStringList());
    QCOMPARE(windows.boxTexts(),
             QStringList{"line.log already exists.\nAppend the new lines to what it holds, or replace it?"});
    QCOMPARE(windows.boxes()[0].buttons, ui::Buttons::AppendReplaceCancel);
    QCOMPARE(windows.boxes()[0].defaultAnswer, ui::Answer::Append);
    QCOMPARE(Frm_log->CBox_file->isChecked(), logging);
    QCOMPARE(Frm_log->Lab_file->text().startsWith("off"), !logging);  // "off", or why it went off before
    if (logging)
        QCOMPARE(Frm_log->Lab_file->text(), path);

    letMonitorPoll(line, 2);
    Frm_log->Timer1Timer();
    const QString logged = readFile(path);
    QCOMPARE(logged.startsWith("earlier\n"), keepsEarlier);
    QCOMPARE(logged.contains("  TX  TP<CR>"), logging);
    QCOMPARE(windows.unexpected(), 0);
}

void LineLogWindowTest::theChooserOpensAtTheLastLog()
{
    WindowHarness windows;
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("logs"));
    const QString folder = dir.filePath("logs");
    FileDialogDriver operatorAt(folder + "/first.log");
    QTest::mouseClick(Frm_log->CBox_file, Qt::LeftButton);
    QCOMPARE(Frm_log->Lab_file->text(), folder + "/first.log");
    QTest::mouseClick(Frm_log->CBox_file, Qt::LeftButton);
    QVERIFY(Frm_log->Lab_file->text().startsWith("off"));
    QTest::mouseClick(Frm_log->CBox_file, Qt::LeftButton);  // first.log again: appended to
    QCOMPARE(operatorAt.openedIn.size(), 2);
    QVERIFY(operatorAt.openedIn[0] != folder);  // nothing logged yet: where the program runs
    QCOMPARE(operatorAt.openedIn[1], folder);
}

void LineLogWindowTest::theAccessibleToggleLogsAsAClickDoes()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}));
    QTemporaryDir dir;
    const QString path = dir.filePath("line.log");
    int asked = 0;
    ui::SetFileResponder([&](const ui::FileDialogRequest &) {
        ++asked;
        return path;
    });
    accessibleAction(Frm_log->CBox_file, QAccessibleActionInterface::toggleAction());
    ui::SetFileResponder({});
    QCOMPARE(asked, 1);
    QVERIFY(Frm_log->CBox_file->isChecked());
    QCOMPARE(Frm_log->Lab_file->text(), path);
    letMonitorPoll(line, 2);
    Frm_log->Timer1Timer();
    QVERIFY(readFile(path).contains("  RX  P:+0000000000<CR><LF><ETX>\n"));

    accessibleAction(Frm_log->CBox_file, QAccessibleActionInterface::toggleAction());
    QVERIFY(!Frm_log->CBox_file->isChecked());
    QVERIFY(Frm_log->Lab_file->text().startsWith("off"));
    const QString logged = readFile(path);
    letMonitorPoll(line, 1);
    Frm_log->Timer1Timer();
    QCOMPARE(readFile(path), logged);
}

QTEST_MAIN(LineLogWindowTest)
#include "test_line_log_window.moc"
