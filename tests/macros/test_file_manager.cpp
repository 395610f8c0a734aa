// The macro file manager driven through its controls against the simulated
// controllers, with real files.
#include "MacroLine.h"

#include "console/VeltraHelp.h"
#include "console/VeltraPlot.h"
#include "console/VeltraPosition.h"
#include "macros/VeltraFile.h"
#include "shell/VeltraMain.h"
#include "support/WindowHarness.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

namespace {

// Answers the coming file dialogs with these paths, in order; records each request.
class FileAnswers
{
public:
    explicit FileAnswers(QStringList paths) : m_paths(std::move(paths))
    {
        ui::SetFileResponder([this](const ui::FileDialogRequest &r) {
            requests.push_back(r);
            return m_paths.isEmpty() ? QString() : m_paths.takeFirst();
        });
    }
    ~FileAnswers() { ui::SetFileResponder({}); }
    std::vector<ui::FileDialogRequest> requests;

private:
    QStringList m_paths;
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

std::map<int, std::string> slotsOf(const macro::Table &t)
{
    std::map<int, std::string> m;
    for (int n = 0; n < macro::SlotCount; ++n)
        if (!t[n].empty())
            m[n] = t[n];
    return m;
}

const QString Filter = "Veltra Macro File (*.VMF);;Veltra Data files (*.VDF);;Veltra parameter file (*.VPF)";

// The macros of axis 1 in the tests below: macro zero, a two-character macro, zero
// arguments, negative numbers, the letters ZERO inside a macro, the longest macro.
void loadAxisOne(SimLine &line)
{
    line->setMacro(1, 0, "MN,MR1000");
    line->setMacro(1, 1, "AB");
    line->setMacro(1, 3, "MA0,MR-0");
    line->setMacro(1, 7, "MR1000,WS");
    line->setMacro(1, 12, "SV-50,EM3,ZERO");
    line->setMacro(1, 31, "MR1," + std::string(123, 'W'));
}

}  // namespace

class FileManagerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { InitApplication(); }
    void controlsAndClose();
    void readVeltraSaveOpenAndClearAndCopy();
    void copyOverwriteKeepsTheOtherMacros();
    void copyWhenTheLineVanishes();
    void copyHoldsTheOtherWindowsAndThePolls();
    void readVeltraWithBadListingNumbers();
    void openFileRules();
    void failedSaveKeepsTheOldFile();
    void controllerSelection();
    void verifiedCopyBoxesTakeKeysAndClicks();
    void stopDuringACopyEndsItThenStops();
    void linuxLineEndsCopyWhole();
    void copyGoesOnTheLineAsTheCommandLineDoes_data();
    void copyGoesOnTheLineAsTheCommandLineDoes();
};

void FileManagerTest::controlsAndClose()
{
    WindowHarness windows;
    Frm_file->CBox_verify->setChecked(false);  // the copy itself; the verified copy: test_compare
    QVERIFY(!Frm_file->isVisible());
    QVERIFY(Frm_file->isWindow());
    QVERIFY(Frm_file->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(Frm_file->windowTitle(), QString("Veltra File Manager"));
    const struct {
        QWidget *control;
        QString caption;
    } captions[] = {
        {Frm_file->Btn_openfile, "Open File"},     {Frm_file->Lab_filename, "File Name"},
        {Frm_file->Btn_copy, "copy to Veltra  >"}, {Frm_file->Panel2, "Copy data"},
        {Frm_file->Label2, "Veltra Macro List"},   {Frm_file->Btn_readveltra, "Read Veltra"},
        {Frm_file->Btn_save, "Save as..."},        {Frm_file->Btn_close, "CLOSE"},
    };
    for (const auto &c : captions)
        QCOMPARE(c.control->property("text").toString(), c.caption);
    QCOMPARE(Frm_file->Memo_file->toPlainText(), QString("File Contents"));
    QCOMPARE(Frm_file->Memo_veltra->toPlainText(), QString("Veltra Contents"));
    QVERIFY(Frm_file->Memo_file->isReadOnly() && Frm_file->Memo_veltra->isReadOnly());
    QCOMPARE(Frm_file->RG_options->title(), QString("Copy Options"));
    QCOMPARE(Frm_file->RG_options->button(0)->text(), QString("clear && copy"));  // shown with one "&"
    QCOMPARE(Frm_file->RG_options->itemText(1), QString("overwrite"));
    QCOMPARE(Frm_file->RG_options->itemIndex(), 0);
    QCOMPARE(Frm_file->RG_address->title(), QString(" Veltra Selection"));
    QCOMPARE(Frm_file->RG_address->count(), 16);
    QCOMPARE(Frm_file->RG_address->itemIndex(), 0);
    QCOMPARE(Frm_file->ProgressBar1->minimum(), 0);
    QCOMPARE(Frm_file->ProgressBar1->maximum(), 32);
    QCOMPARE(Frm_file->ProgressBar1->value(), 0);
    QCOMPARE(Frm_file->CLOSE1->text(), QString("CLOSE"));
    QVERIFY(Frm_file->CLOSE1->shortcut().isEmpty());
    QCOMPARE(Frm_file->MainMenu1->actions(), (QList<QAction *>{Frm_file->CLOSE1, Frm_file->mm_recent->menuAction()}));

    // The main window's File button shows it; CLOSE, the menu and the title bar hide it.
    Frm_main->showNormal();
    Frm_main->Btn_file->click();
    QVERIFY(Frm_file->isVisible());
    QVERIFY(Frm_file->Panel2->isHidden());
    QVERIFY(Frm_file->Btn_copy->rect().contains(Frm_file->Panel2->geometry()));
    QCOMPARE(Frm_file->Panel2->palette().color(Frm_file->Panel2->backgroundRole()), QColor(Qt::red));
    Frm_file->Btn_close->click();
    QVERIFY(!Frm_file->isVisible());
    Frm_file->show();
    Frm_file->CLOSE1->trigger();
    QVERIFY(!Frm_file->isVisible());
    Frm_file->show();
    Frm_file->close();  // the close event the title bar sends
    QVERIFY(!Frm_file->isVisible());
    QVERIFY(windows.boxes().empty());
}

void FileManagerTest::readVeltraSaveOpenAndClearAndCopy()
{
    WindowHarness windows;
    Frm_file->CBox_verify->setChecked(false);  // the copy itself; the verified copy: test_compare
    QTemporaryDir dir;
    SimLine line({1, 2});
    loadAxisOne(line);
    line->setMacro(2, 20, "MR20");  // cleared by "clear && copy"
    QVERIFY(ConnectAsStart(line, {1, 2}, {.network = true, .active = 1}));
    Frm_file->show();

    Frm_file->Btn_readveltra->click();
    QCOMPARE(line.commands(1), (std::vector<std::string>{"TZ", "TM"}));
    const QStringList shown = {"[MACZERO] MN,MR+1000",    "[MC01]   AB",
                               "[MC03]   MA0,MR-0",       "[MC07]   MR1000,WS",
                               "[MC12]   SV-50,EM3,ZERO", "[MC31]   MR1," + QString(123, 'W')};
    QCOMPARE(memoLines(Frm_file->Memo_veltra), shown);
    const std::map<int, std::string> read = {{0, "MN,MR+1000"},      {1, "AB"},
                                             {3, "MA0,MR-0"},        {7, "MR1000,WS"},
                                             {12, "SV-50,EM3,ZERO"}, {31, "MR1," + std::string(123, 'W')}};
    QCOMPARE(slotsOf(Frm_file->ControllerMacros), read);
    QCOMPARE(Frm_file->Panel1->palette().color(QPalette::Window), Frm_file->palette().color(QPalette::Button));

    // Save as: a name typed without an extension gets MAC.
    const QString typed = dir.filePath("axis1");
    {
        FileAnswers answers({typed});
        Frm_file->Btn_save->click();
        QCOMPARE(answers.requests.size(), std::size_t(1));
        QCOMPARE(answers.requests[0].kind, ui::FileDialogKind::Save);
        QCOMPARE(answers.requests[0].filter, Filter);
        QCOMPARE(answers.requests[0].defaultSuffix, QString("MAC"));
    }
    const QString saved = typed + ".MAC";
    const QByteArray bytes = fileBytes(saved);
    QVERIFY(bytes.startsWith("// Veltra Macro File, created "));
    const QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.size(), 8);  // header, six macros, nothing after the last CR LF
    QVERIFY(lines[0].contains("  Time:"));
    QCOMPARE(lines[1], QByteArray("[MC00] MN,MR+1000\r"));
    QCOMPARE(lines[2], QByteArray("[MC01] AB\r"));
    QCOMPARE(lines[5], QByteArray("[MC12] SV-50,EM3,ZERO\r"));
    QCOMPARE(lines[7], QByteArray());

    // Open File shows the file and fills the file table with the same macros.
    {
        FileAnswers answers({saved});
        Frm_file->Btn_openfile->click();
        QCOMPARE(answers.requests[0].kind, ui::FileDialogKind::Open);
        QCOMPARE(answers.requests[0].filter, Filter);
        QCOMPARE(answers.requests[0].defaultSuffix, QString());
    }
    QCOMPARE(Frm_file->Lab_filename->text(), "File: " + QFileInfo(saved).absoluteFilePath());
    QCOMPARE(memoLines(Frm_file->Memo_file).size(), 7);
    QCOMPARE(memoLines(Frm_file->Memo_file)[2], QString("[MC01] AB"));
    QCOMPARE(slotsOf(Frm_file->FileMacros), read);

    // Into axis 2, chosen here, after clearing its macros.
    Frm_file->RG_address->setItemIndex(1);
    QCOMPARE(int(ActiveAxis), 2);
    QCOMPARE(Frm_file->Memo_veltra->toPlainText(), QString());
    line->clearLog();
    Frm_file->Btn_copy->click();
    std::vector<std::string> sent = {"RM"};
    for (const auto &[n, text] : read)
        sent.push_back("MD" + std::to_string(n) + "," + text);
    QCOMPARE(line.commands(2), sent);
    QCOMPARE(heldMacros(line, 2), read);
    QCOMPARE(memoLines(Frm_file->Memo_veltra), QStringList{"macro file copied to Veltra"});
    QCOMPARE(Frm_file->ProgressBar1->value(), 0);
    QVERIFY(Frm_file->Panel2->isHidden());
    QCOMPARE(memoLines(Frm_file->Memo_file).size(), 7);  // no transfer errors
    QCOMPARE(int(RS_busy), 0);
    QVERIFY(windows.boxes().empty());
}

void FileManagerTest::copyOverwriteKeepsTheOtherMacros()
{
    WindowHarness windows;
    Frm_file->CBox_verify->setChecked(false);  // the copy itself; the verified copy: test_compare
    QTemporaryDir dir;
    SimLine line({1});
    line->setMacro(1, 3, "MR3");
    line->setMacro(1, 20, "MR20");
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    const QString path = dir.filePath("set.VMF");
    writeFile(path, "// Veltra Macro File, created 1/2/24  Time:10:00:00\r\n"
                    "[MC03] MR 300\r\n[MC05] A\r\n[MC07] MR1000,WS\r\n[MC09] XY\r\n");
    {
        FileAnswers answers({path});
        Frm_file->Btn_openfile->click();
    }
    Frm_file->RG_options->setItemIndex(1);
    Frm_file->show();

    // The progress bar follows the slot number while the copy runs.
    QList<int> progress;
    QTimer sample;
    connect(&sample, &QTimer::timeout, [&] {
        if (progress.isEmpty() || progress.last() != Frm_file->ProgressBar1->value())
            progress << Frm_file->ProgressBar1->value();
    });
    sample.start(5);
    QElapsedTimer t;
    t.start();
    Frm_file->Btn_copy->click();
    const qint64 took = t.elapsed();
    sample.stop();

    // No "RM"; the single-character slot 5 is not sent. Pauses: 200 ms + 10 ms a character.
    QCOMPARE(line.commands(1), (std::vector<std::string>{"MD3,MR300", "MD7,MR1000,WS", "MD9,XY"}));
    QVERIFY(took >= (200 + 90) + (200 + 130) + (200 + 60));
    QCOMPARE(heldMacros(line, 1),
             (std::map<int, std::string>{{3, "MR300"}, {7, "MR1000,WS"}, {9, "XY"}, {20, "MR20"}}));
    // While slot n is being written the bar still shows the slot before it.
    QCOMPARE(progress, QList<int>({2, 6, 8}));
    QCOMPARE(Frm_file->ProgressBar1->value(), 0);
    QCOMPARE(memoLines(Frm_file->Memo_veltra), QStringList{"macro file copied to Veltra"});
    QVERIFY(windows.boxes().empty());
}

void FileManagerTest::copyWhenTheLineVanishes()
{
    WindowHarness windows;
    Frm_file->CBox_verify->setChecked(true);  // a failed line is not read back either
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    for (int n : {2, 4, 6, 8})
        Frm_file->FileMacros.set(n, "MR" + std::to_string(n));
    Frm_file->Memo_file->setPlainText("[MC02] MR2\n[MC04] MR4\n[MC06] MR6\n[MC08] MR8");
    const QString fileShown = Frm_file->Memo_file->toPlainText();
    Frm_file->RG_options->setItemIndex(1);
    line->setFault(sim::Fault::Vanish, 1);  // at the first "MD": it goes out, the line is gone after it
    windows.answer({ui::Answer::Yes});      // close the port
    Frm_file->Btn_copy->click();

    QVERIFY(line->vanished());
    // The first failed write ends the copy: no more writes, no read-back.
    QCOMPARE(memoLines(Frm_file->Memo_veltra),
             QStringList{"macro file copy to Veltra INCOMPLETE: 3 macro(s) not sent"});
    QCOMPARE(Frm_file->Memo_file->toPlainText(), fileShown);  // the file's pane keeps the file
    // The link-error question, once, and the port closed on Yes.
    QCOMPARE(windows.boxes().size(), std::size_t(1));
    QVERIFY2(windows.boxes()[0].text.endsWith("\n Close COM port now?"), qPrintable(windows.boxes()[0].text));
    QCOMPARE(windows.unexpected(), 0);
    QCOMPARE(int(ComOpen), 0);
    QCOMPARE(int(RS_busy), 0);
}

void FileManagerTest::copyHoldsTheOtherWindowsAndThePolls()
{
    WindowHarness windows;
    Frm_file->CBox_verify->setChecked(false);  // the copy itself; the verified copy: test_compare
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    AxisConnected[1] = 1;
    Frm_main->showNormal();
    Frm_file->show();
    Frm_file->FileMacros.set(1, "MR1");
    Frm_file->RG_options->setItemIndex(1);
    // The windows that never touch the line, open beside the copy.
    Frm_plot->showPlot();
    Frm_help->show();
    QScrollBar *helpScroll = Frm_help->Memo1->verticalScrollBar();
    QVERIFY(helpScroll->maximum() > 0);
    helpScroll->setValue(0);

    // In the middle of the copy the operator presses Update, types into the editor
    // and presses Read Veltra; a timer meanwhile checks the poll guard. The plot's
    // Pause and the command set's Page Down still take their input.
    bool busyDuringCopy = false;
    bool plotPausedDuringCopy = false;
    int helpScrolledTo = 0;
    QString refusal;
    QList<bool> enabledDuringCopy;
    const QList<QWidget *> others = {Frm_file->Btn_save,    Frm_file->Btn_openfile, Frm_file->Btn_readveltra,
                                     Frm_file->Btn_compare, Frm_file->RG_options,   Frm_file->CBox_verify,
                                     Frm_file->RG_address,  Frm_file->Btn_close,    Frm_file->MainMenu1};
    QTimer::singleShot(100, [&] {
        busyDuringCopy = RS_busy == 1;
        for (QWidget *w : others)
            enabledDuringCopy << w->isEnabled();
        QTest::mouseClick(Frm_main->Btn_update, Qt::LeftButton);
        refusal = Frm_file->StatusBar1->currentMessage();
        QTest::keyClicks(Frm_editor->Edit_cmd, "TP");
        QTest::keyClick(Frm_editor->Edit_cmd, Qt::Key_Return);
        QTest::mouseClick(Frm_file->Btn_readveltra, Qt::LeftButton);
        // The copy options are not this copy's to change while it runs.
        QTest::mouseClick(Frm_file->RG_options->button(0), Qt::LeftButton);
        QTest::mouseClick(Frm_plot->Btn_pause, Qt::LeftButton);
        plotPausedDuringCopy = Frm_plot->Btn_pause->text() == "&Resume";
        QTest::keyClick(Frm_help->Memo1, Qt::Key_PageDown);
        helpScrolledTo = helpScroll->value();
    });
    Frm_file->Btn_copy->click();
    QVERIFY(busyDuringCopy);
    // Every control of the file manager that does not belong to the copy was disabled,
    // and the refused click said why.
    QCOMPARE(enabledDuringCopy, QList<bool>(others.size(), false));
    QCOMPARE(refusal, QString("A macro copy is running: wait until it has ended, or press STOP"));
    QVERIFY(plotPausedDuringCopy);
    QVERIFY(helpScrolledTo > 0);
    QCOMPARE(Frm_file->RG_options->itemIndex(), 1);
    QCOMPARE(line.commands(1), std::vector<std::string>{"MD1,MR1"});
    QCOMPARE(int(RS_busy), 0);
    for (QWidget *w : others)
        QCOMPARE(w->isEnabled(), w != Frm_file->RG_address || NetworkMode != 0);

    // After the copy the same click reaches the main window again.
    QTest::mouseClick(Frm_main->Btn_update, Qt::LeftButton);
    QVERIFY(line.commands(1).size() > 1);
}

void FileManagerTest::readVeltraWithBadListingNumbers()
{
    // The listing brings lines numbered 00, 40 and -5 before the macros and "?x" after.
    WindowHarness windows;
    Frm_file->CBox_verify->setChecked(false);  // the copy itself; the verified copy: test_compare
    SimLine line({1});
    line->setMacro(1, 0, "MN");
    line->setMacro(1, 2, "MR2000");
    line->setFault(sim::Fault::BadListing, 1);
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    Frm_file->Btn_readveltra->click();

    QCOMPARE(windows.boxTexts(),
             QStringList({"Macro over 31 not allowed", "Macro number \"?x\" in the list is not a number"}));
    QCOMPARE(memoLines(Frm_file->Memo_veltra), QStringList({"[MACZERO] MN", "[MC00]   MR4", "[MC02]   MR2000"}));
    // The listing line numbered 0 replaces macro zero; -5 and 40 are not stored.
    QCOMPARE(slotsOf(Frm_file->ControllerMacros), (std::map<int, std::string>{{0, "MR4"}, {2, "MR2000"}}));
    QCOMPARE(Frm_file->Panel1->palette().color(QPalette::Window), Frm_file->palette().color(QPalette::Button));
    QCOMPARE(int(RS_busy), 0);
}

void FileManagerTest::openFileRules()
{
    WindowHarness windows;
    Frm_file->CBox_verify->setChecked(false);  // the copy itself; the verified copy: test_compare
    QTemporaryDir dir;
    const QString path = dir.filePath("odd.VMF");
    writeFile(path, "// hand-written\r\n\r\n[MC02] MR 2\r[MACZERO] MN,WS\n[MC40] MR4\r\n[MC-5] MR5\r\n"
                    "[MC09] EM3,ZERO\r\n[MC?x] MR6\r\n[MC10] MR10\r\n");
    {
        FileAnswers answers({path});
        Frm_file->Btn_openfile->click();
    }
    // A lone LF ends a line too (a file edited on Linux): macro zero, then slot 40.
    QCOMPARE(slotsOf(Frm_file->FileMacros), (std::map<int, std::string>{{0, "MN,WS"}, {2, "MR2"}, {9, "EM3,ZERO"}}));
    QCOMPARE(windows.boxTexts(),
             QStringList({"Macro over 31 not allowed", "Macro number \"?x\" in the file is not a number"}));
    QCOMPARE(
        Frm_file->Memo_file->toPlainText(),
        QString("// hand-written\n[MC02] MR 2\n[MACZERO] MN,WS\n[MC40] MR4\n[MC-5] MR5\n[MC09] EM3,ZERO\n[MC?x] MR6"));

    // A number over 31 is reported; the reading goes on.
    windows.clearBoxes();
    writeFile(path, "[MC40] MR4\r\n[MC03] MR3\r\n");
    {
        FileAnswers answers({path});
        Frm_file->Btn_openfile->click();
    }
    QCOMPARE(windows.boxTexts(), QStringList{"Macro over 31 not allowed"});
    QCOMPARE(slotsOf(Frm_file->FileMacros), (std::map<int, std::string>{{3, "MR3"}}));

    // A file that cannot be opened: the name is shown, the table is empty, the display
    // still shows the previous file, and the box gives the system's reason.
    windows.clearBoxes();
    const QString missing = dir.filePath("missing.VMF");
    {
        FileAnswers answers({missing});
        Frm_file->Btn_openfile->click();
    }
    QCOMPARE(Frm_file->Lab_filename->text(), "File: " + missing);
    QVERIFY(Frm_file->FileMacros.empty());
    QCOMPARE(memoLines(Frm_file->Memo_file), QStringList({"[MC40] MR4", "[MC03] MR3"}));
    QCOMPARE(windows.boxes().size(), std::size_t(1));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Error);
    QVERIFY2(windows.boxTexts()[0].contains("No such file"), qPrintable(windows.boxTexts()[0]));

    // A cancelled dialog leaves the table empty, and a copy of nothing is refused: "clear
    // & copy" must not wipe the controller for a file that gave no macro.
    Frm_file->FileMacros.set(4, "MR4");
    {
        FileAnswers answers({});
        Frm_file->Btn_openfile->click();
    }
    QVERIFY(Frm_file->FileMacros.empty());
    SimLine line({1});
    line->setMacro(1, 6, "MR6");
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    Frm_file->RG_options->setItemIndex(0);
    windows.clearBoxes();
    Frm_file->Btn_copy->click();
    QCOMPARE(windows.boxTexts(), QStringList{"no macros in the file"});
    QVERIFY(line.commands(1).empty());
    QCOMPARE(heldMacros(line, 1), (std::map<int, std::string>{{6, "MR6"}}));
}

void FileManagerTest::failedSaveKeepsTheOldFile()
{
    WindowHarness windows;
    Frm_file->CBox_verify->setChecked(false);  // the copy itself; the verified copy: test_compare
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.VMF");
    const QByteArray old = "// Veltra Macro File, created 1/2/24  Time:10:00:00\r\n[MC01] OLD\r\n";
    writeFile(path, old);
    for (int n = 0; n < 32; ++n)
        Frm_file->ControllerMacros.set(n, std::string(100, 'N'));

    // The disk fills up after 1000 bytes of any file this process writes.
    struct rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    {
        FileAnswers answers({path});
        Frm_file->Btn_save->click();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(fileBytes(path), old);                                              // byte for byte
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.VMF"});  // nothing left behind
    QCOMPARE(windows.boxes().size(), std::size_t(1));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Error);
    QVERIFY2(windows.boxTexts()[0].startsWith("Cannot write " + path + ":\n"), qPrintable(windows.boxTexts()[0]));
    QVERIFY2(windows.boxTexts()[0].contains("too large"), qPrintable(windows.boxTexts()[0]));

    // The same save with room on the disk replaces the file.
    windows.clearBoxes();
    {
        FileAnswers answers({path});
        Frm_file->Btn_save->click();
    }
    QVERIFY(windows.boxes().empty());
    QCOMPARE(fileBytes(path).count("[MC"), 32);
}

void FileManagerTest::controllerSelection()
{
    WindowHarness windows;
    Frm_file->CBox_verify->setChecked(false);  // the copy itself; the verified copy: test_compare
    SimLine line({1, 2, 3});
    QVERIFY(ConnectAsStart(line, {1, 3}, {.network = false, .active = 1}));
    Frm_file->Memo_veltra->setPlainText("kept");

    // Single-controller mode: a beep, the item moves, nothing is addressed.
    int beeps = ui::BeepCount();
    Frm_file->RG_address->setItemIndex(2);
    QCOMPARE(ui::BeepCount(), beeps + 1);
    QCOMPARE(Frm_file->RG_address->itemIndex(), 2);
    QCOMPARE(int(ActiveAxis), 1);
    QCOMPARE(line.received(), std::string());

    // Network mode: the item of the active axis only beeps.
    NetworkMode = 1;
    beeps = ui::BeepCount();
    Frm_file->RG_address->setItemIndex(0);
    QCOMPARE(ui::BeepCount(), beeps + 1);
    QCOMPARE(line.received(), std::string());
    QCOMPARE(Frm_file->Memo_veltra->toPlainText(), QString("kept"));

    // An axis that is not connected: its message, a second beep, back to the active axis.
    beeps = ui::BeepCount();
    Frm_file->RG_address->setItemIndex(1);
    QCOMPARE(windows.boxTexts(), QStringList{"device 2 not connected"});
    QCOMPARE(ui::BeepCount(), beeps + 2);
    QCOMPARE(Frm_file->RG_address->itemIndex(), 0);
    QCOMPARE(int(ActiveAxis), 1);

    // A connected one is addressed and the controller display emptied.
    Frm_file->RG_address->setItemIndex(2);
    QCOMPARE(int(ActiveAxis), 3);
    QCOMPARE(SelectionsOf(line.received()).last(), 3);
    QCOMPARE(Frm_file->Memo_veltra->toPlainText(), QString());
}

// The boxes of a copy's read-back are real boxes here, answered as an operator answers
// them while the copy holds every other input: the first with Enter, the second with a
// click on its button.
void FileManagerTest::verifiedCopyBoxesTakeKeysAndClicks()
{
    WindowHarness windows;
    ui::SetBoxResponder({});
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    line->setFault(sim::Fault::BadListing, 1);  // over 31, then a number that is none
    Frm_file->show();
    Frm_file->CBox_verify->setChecked(true);
    Frm_file->RG_options->setItemIndex(1);
    Frm_file->FileMacros.set(2, "MR2");
    QStringList answered;
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        answered << box->text();
        if (answered.size() == 1) {
            QTest::keyClick(box, Qt::Key_Return);
        } else {
            QAbstractButton *ok = box->button(QMessageBox::Ok);
            QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        }
    });
    answer.start(50);
    Frm_file->Btn_copy->click();
    answer.stop();
    QCOMPARE(answered, QStringList({"Macro over 31 not allowed", "Macro number \"?x\" in the list is not a number"}));
    // The copy went on to its verdict once the boxes were answered.
    QCOMPARE(memoLines(Frm_file->Memo_veltra).last(), QString("verified: 1 macro identical"));
    QVERIFY(!Frm_file->copying());
    QCOMPARE(int(RS_busy), 0);
}

// STOP in the editor during a long copy: the copy ends at the next slot boundary, says
// so with its count, and the stop goes out after it.
void FileManagerTest::stopDuringACopyEndsItThenStops()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    Frm_main->showNormal();
    Frm_file->show();
    Frm_file->CBox_verify->setChecked(true);
    Frm_file->RG_options->setItemIndex(1);
    for (int n = 0; n < macro::SlotCount; ++n)
        Frm_file->FileMacros.set(n, "MR" + std::to_string(1000 + n) + ",WS,MA0,WS");
    QString status;
    QTimer::singleShot(700, [&] {
        QTest::mouseClick(Frm_editor->Btn_stop, Qt::LeftButton);
        status = Frm_file->StatusBar1->currentMessage();
    });
    Frm_file->Btn_copy->click();
    QCOMPARE(status, QString("STOP: the macro copy ends after this macro, then the stop goes out"));
    // The macros sent, then the editor's stop (the position read, then the motor held
    // there), and no read-back after a STOP.
    const std::vector<std::string> commands = line.commands(1);
    const auto defined =
        std::find_if(commands.begin(), commands.end(), [](const std::string &c) { return c.rfind("MD", 0) != 0; }) -
        commands.begin();
    QVERIFY2(defined >= 1 && defined < macro::SlotCount, qPrintable(QString::number(defined)));
    QVERIFY(commands.size() >= std::size_t(defined) + 2);
    QCOMPARE(commands[std::size_t(defined)], std::string("TP"));
    QVERIFY(commands[std::size_t(defined) + 1].rfind("MA", 0) == 0);
    QVERIFY(std::none_of(commands.begin() + defined, commands.end(),
                         [](const std::string &c) { return c == "TZ" || c == "TM" || c.rfind("MD", 0) == 0; }));
    QCOMPARE(memoLines(Frm_file->Memo_veltra),
             QStringList(QString("macro file copy to Veltra INCOMPLETE: stopped by the operator, %1 macro(s) not sent")
                             .arg(macro::SlotCount - defined)));
    QCOMPARE(Frm_file->StatusBar1->currentMessage(), QString("Macro copy stopped by the operator"));
    QVERIFY(windows.boxes().empty());
}

// A macro file written on Linux (LF line ends) copies whole, verified.
void FileManagerTest::linuxLineEndsCopyWhole()
{
    WindowHarness windows;
    QTemporaryDir dir;
    const QString path = dir.filePath("linux.VMF");
    writeFile(path, "// Veltra Macro File\n[MACZERO] MN\n[MC01] MR1000,WS\n[MC07] MA0\n");
    {
        FileAnswers answers({path});
        Frm_file->Btn_openfile->click();
    }
    QCOMPARE(slotsOf(Frm_file->FileMacros), (std::map<int, std::string>{{0, "MN"}, {1, "MR1000,WS"}, {7, "MA0"}}));
    SimLine line({1});
    line->setMacro(1, 9, "MR9");
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    Frm_file->CBox_verify->setChecked(true);
    Frm_file->RG_options->setItemIndex(0);
    Frm_file->Btn_copy->click();
    QCOMPARE(heldMacros(line, 1), (std::map<int, std::string>{{0, "MN"}, {1, "MR1000,WS"}, {7, "MA0"}}));
    QCOMPARE(memoLines(Frm_file->Memo_veltra).mid(3),
             QStringList({"macro file copied to Veltra", "verified: 3 macros identical"}));
    QVERIFY(windows.boxes().empty());
}

// The selection byte inside a macro would switch the copy to another controller half way
// through it (axis 2 would store what was meant for axis 1): nothing of the file goes.
void FileManagerTest::copyGoesOnTheLineAsTheCommandLineDoes_data()
{
    QTest::addColumn<QByteArray>("macro3");   // macro 3's text in the file, as bytes
    QTest::addColumn<QString>("box");         // the box shown, empty when the copy runs
    QTest::addColumn<QByteArray>("stored3");  // macro 3 in the controller afterwards
    // The selection byte would switch to axis 2 in the middle of the copy.
    QTest::newRow("selection byte") << QByteArray("MR3000\x01"
                                                  "1RM")
                                    << "macro 3 holds the selection byte 0x01 (SOH): nothing of the file was sent"
                                    << QByteArray();
    // A file saved in a Windows code page: 0xB1 is not text the controllers read.
    QTest::newRow("Latin-1 byte")
        << QByteArray("MR\xB1"
                      "3000")
        << "macro 3 holds the byte 0xB1, which is not UTF-8 text: nothing of the file was sent" << QByteArray();
    // An en dash before the number is a negative move, as typed into the command line.
    QTest::newRow("en dash") << QByteArray("MR\xE2\x80\x93"
                                           "3000")
                             << QString() << QByteArray("MR-3000");
}

void FileManagerTest::copyGoesOnTheLineAsTheCommandLineDoes()
{
    QFETCH(QByteArray, macro3);
    QFETCH(QString, box);
    QFETCH(QByteArray, stored3);
    WindowHarness windows;
    Frm_file->CBox_verify->setChecked(true);
    QTemporaryDir dir;
    const QString path = dir.filePath("select.VMF");
    writeFile(path, QByteArray("// Veltra Macro File\r\n[MC01] MR1000\r\n[MC03] ") + macro3 + "\r\n");
    {
        FileAnswers answers({path});
        Frm_file->Btn_openfile->click();
    }
    QCOMPARE(Frm_file->FileMacros[3], macro3.toStdString());
    SimLine line({1, 2});
    line->setMacro(2, 5, "MR5");
    QVERIFY(ConnectAsStart(line, {1, 2}, {.network = true, .active = 1}));
    const std::size_t before = line.received().size();
    Frm_file->RG_options->setItemIndex(0);
    Frm_file->Btn_copy->click();
    if (!box.isEmpty()) {
        QCOMPARE(line.received().substr(before), std::string());
        QCOMPARE(windows.boxTexts(), QStringList{box});
        QCOMPARE(heldMacros(line, 2), (std::map<int, std::string>{{5, "MR5"}}));
        return;
    }
    QVERIFY(windows.boxTexts().isEmpty());
    QCOMPARE(heldMacros(line, 1), (std::map<int, std::string>{{1, "MR1000"}, {3, stored3.toStdString()}}));
    QCOMPARE(memoLines(Frm_file->Memo_veltra).last(), QString("verified: 2 macros identical"));
}

QTEST_MAIN(FileManagerTest)
#include "test_file_manager.moc"
