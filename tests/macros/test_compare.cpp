// The file manager's Compare and its verified copy, against the simulated controller.
#include "MacroLine.h"

#include "macros/VeltraFile.h"
#include "support/WindowHarness.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

// A macro file as the file manager writes it, opened through Open File.
void openFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    ui::SetFileResponder([path](const ui::FileDialogRequest &) { return path; });
    Frm_file->Btn_openfile->click();
    ui::SetFileResponder({});
}

const QByteArray File = "// Veltra Macro File, created 01/02/2025  Time:10:00:00\r\n"
                        "[MC00] MN,MR+1000\r\n"
                        "[MC03] MA0,MR-50\r\n"
                        "[MC07] MR 1000, WS\r\n"
                        "[MC12] SV6000,EM3\r\n";

QString cellText(int row, int column)
{
    if (auto *l = qobject_cast<QLabel *>(Frm_file->Grid_compare->cellWidget(row, column)))
        return l->text();
    return Frm_file->Grid_compare->item(row, column)->text();
}

}  // namespace

class CompareTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { InitApplication(); }
    void verifiedCopyPasses();
    void droppedMacroIsReported();
    void compareShowsEachSlot();
    void compareReadsTheSelectedAxis();
    void aReadCutShortShowsNothingAsTheControllers();
};

void CompareTest::verifiedCopyPasses()
{
    WindowHarness windows;
    QTemporaryDir dir;
    SimLine line({1});
    line->setMacro(1, 20, "MR20");  // cleared by "clear && copy"
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    Frm_file->show();
    QVERIFY(Frm_file->CBox_verify->isChecked());  // ticked from the start
    openFile(dir.filePath("set.VMF"), File);

    Frm_file->Btn_copy->click();
    // The copy, then the read-back as Read Veltra does it.
    QCOMPARE(line.commands(1), (std::vector<std::string>{"RM", "MD0,MN,MR+1000", "MD3,MA0,MR-50", "MD7,MR1000,WS",
                                                         "MD12,SV6000,EM3", "TZ", "TM"}));
    const QStringList shown = memoLines(Frm_file->Memo_veltra);
    QCOMPARE(shown.first(), QString("[MACZERO] MN,MR+1000"));
    QCOMPARE(shown.mid(shown.size() - 2), (QStringList{"macro file copied to Veltra", "verified: 4 macros identical"}));
    QVERIFY(windows.boxes().empty());
    QCOMPARE(int(RS_busy), 0);

    // Over a controller with macros of its own, "overwrite" verifies what was sent.
    Frm_file->RG_options->setItemIndex(1);
    line->setMacro(1, 25, "GH");
    line->clearLog();
    Frm_file->Btn_copy->click();
    QCOMPARE(memoLines(Frm_file->Memo_veltra).last(), QString("verified: 4 macros identical"));

    // Unticked, the copy ends as it always did and reads nothing back.
    Frm_file->CBox_verify->setChecked(false);
    line->clearLog();
    Frm_file->Btn_copy->click();
    QCOMPARE(line.commands(1).back(), std::string("MD12,SV6000,EM3"));
    QCOMPARE(memoLines(Frm_file->Memo_veltra), QStringList{"macro file copied to Veltra"});
}

void CompareTest::droppedMacroIsReported()
{
    WindowHarness windows;
    QTemporaryDir dir;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    Frm_file->show();
    openFile(dir.filePath("set.VMF"), File);
    line->setFault(sim::Fault::DropMacro, 1);  // the first MD goes missing: macro zero

    Frm_file->Btn_copy->click();
    QCOMPARE(heldMacros(line, 1).count(0), std::size_t(0));
    const QStringList shown = memoLines(Frm_file->Memo_veltra);
    QCOMPARE(shown.first(), QString("[MACZERO] not defined"));
    QCOMPARE(shown.last(), QString("NOT verified: slot 0 missing"));
    QVERIFY(!shown.contains("macro file copied to Veltra"));

    // With the fault gone the same copy verifies.
    line->setFault(sim::Fault::DropMacro, 1, false);
    Frm_file->Btn_copy->click();
    QCOMPARE(memoLines(Frm_file->Memo_veltra).last(), QString("verified: 4 macros identical"));
}

void CompareTest::compareShowsEachSlot()
{
    WindowHarness windows;
    QTemporaryDir dir;
    SimLine line({1});
    line->setMacro(1, 0, "MN,MR1000");  // identical to the file's "MN,MR+1000"
    line->setMacro(1, 3, "MA0,MR-50");  // identical
    line->setMacro(1, 7, "MR1900,WS");  // one digit differs
    line->setMacro(1, 15, "GH,WS");     // only in the controller
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    Frm_file->show();
    // Nothing read yet: the controller is read first; no file, so all is only the controller's.
    // Esc closes the comparison.
    line->clearLog();
    Frm_file->Btn_compare->click();
    QCOMPARE(line.commands(1), (std::vector<std::string>{"TZ", "TM"}));
    QCOMPARE(Frm_file->Grid_compare->rowCount(), 4);
    QCOMPARE(Frm_file->Lab_compare->text(), QString("Axis 1: 4 macros: 4 only in the controller"));
    Frm_file->Frm_compare->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Frm_file->Frm_compare));
    QTRY_COMPARE(QApplication::activeWindow(), Frm_file->Frm_compare);
    QTest::keyClick(Frm_file->Frm_compare, Qt::Key_Escape);
    QVERIFY(!Frm_file->Frm_compare->isVisible());

    Frm_file->Btn_readveltra->click();
    openFile(dir.filePath("set.VMF"), File);  // macro 12 only in the file
    line->clearLog();

    Frm_file->Btn_compare->click();
    QVERIFY(line.commands(1).empty());  // compares what was read; sends nothing
    QVERIFY(Frm_file->Frm_compare->isVisible());
    QTableWidget *grid = Frm_file->Grid_compare;
    QCOMPARE(grid->rowCount(), 5);
    const QStringList numbers = {"zero", "3", "7", "12", "15"};
    const QStringList states = {"identical", "identical", "different", "only in the file", "only in the controller"};
    for (int r = 0; r < grid->rowCount(); ++r) {
        QCOMPARE(grid->item(r, 0)->text(), numbers[r]);
        QCOMPARE(grid->item(r, 1)->text(), states[r]);
    }
    // Texts in the form they are sent in; only the differing digit marked.
    QVERIFY(!cellText(0, 2).contains("span"));
    QCOMPARE(qobject_cast<QLabel *>(grid->cellWidget(2, 2))->accessibleName(), QString("MR1000,WS"));
    QVERIFY(cellText(2, 2).contains("MR1<span style=\"background-color:#ff9090; font-weight:bold\">0</span>00,WS"));
    QVERIFY(cellText(2, 3).contains("MR1<span style=\"background-color:#ff9090; font-weight:bold\">9</span>00,WS"));
    QCOMPARE(qobject_cast<QLabel *>(grid->cellWidget(3, 3))->accessibleName(), QString());
    QCOMPARE(Frm_file->Lab_compare->text(),
             QString("Axis 1: 5 macros: 2 identical, 1 different, 1 only in the file, 1 only in the controller"));

    if (const QByteArray shots = qgetenv("VELTRA_SHOTS"); !shots.isEmpty()) {
        QTest::qWait(200);
        Frm_file->Frm_compare->grab().save(QString::fromLocal8Bit(shots) + "/compare.png");
    }
    Frm_file->Btn_compareClose->click();
    QVERIFY(!Frm_file->Frm_compare->isVisible());
}

void CompareTest::compareReadsTheSelectedAxis()
{
    WindowHarness windows;
    QTemporaryDir dir;
    SimLine line({2, 3});
    for (const int axis : {2, 3}) {
        line->setMacro(axis, 0, "MN,MR1000");
        line->setMacro(axis, 3, "MA0,MR-50");
        line->setMacro(axis, 7, "MR1000,WS");
        line->setMacro(axis, 12, "SV6000,EM3");
    }
    line->setMacro(3, 1, "GH");  // axis 3 differs in slots 1 and 2
    line->setMacro(3, 2, "MR5");
    QVERIFY(ConnectAsStart(line, {2, 3}, {.network = true, .active = 2}));
    Frm_file->setAddressChoiceEnabled(true);  // as a network search leaves it
    Frm_file->show();
    Frm_file->Btn_readveltra->click();
    QTest::mouseClick(Frm_file->RG_address->button(2), Qt::LeftButton);  // axis 3
    QCOMPARE(int(ActiveAxis), 3);
    openFile(dir.filePath("set.VMF"), File);
    line->clearLog();

    Frm_file->Btn_compare->click();
    // Axis 2's listing is not axis 3's: axis 3 is read, as Read Veltra reads it.
    QCOMPARE(line.commands(3), (std::vector<std::string>{"TZ", "TM"}));
    QCOMPARE(Frm_file->Lab_compare->text(), QString("Axis 3: 6 macros: 4 identical, 2 only in the controller"));
    QCOMPARE(Frm_file->Grid_compare->item(1, 0)->text(), QString("1"));
    QCOMPARE(Frm_file->Grid_compare->item(1, 1)->text(), QString("only in the controller"));

    // Compared again with nothing changed: the listing is the selected axis's, nothing is sent.
    line->clearLog();
    Frm_file->Btn_compare->click();
    QVERIFY(line.commands(3).empty());
    QCOMPARE(Frm_file->Lab_compare->text(), QString("Axis 3: 6 macros: 4 identical, 2 only in the controller"));
    QVERIFY(windows.boxes().empty());
}

void CompareTest::aReadCutShortShowsNothingAsTheControllers()
{
    WindowHarness windows;
    QTemporaryDir dir;
    SimLine line({1});
    for (int n = 1; n <= 5; ++n)
        line->setMacro(1, n, "MR" + std::to_string(n * 1000) + ",WS,MA0");
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    Frm_file->show();
    openFile(dir.filePath("set.VMF"), File);
    line->setFault(sim::Fault::VanishInListing, 1);  // the line goes in the middle of the listing
    windows.answer({ui::Answer::Yes});               // close the port
    Frm_file->Btn_compare->click();                  // reads the controller first
    QVERIFY(line->vanished());
    QCOMPARE(Frm_file->Memo_veltra->toPlainText(), QString());
    QVERIFY2(Frm_file->StatusBar1->currentMessage().startsWith("Reading the controller failed: ") &&
                 Frm_file->StatusBar1->currentMessage().endsWith("; nothing of it is shown"),
             qPrintable(Frm_file->StatusBar1->currentMessage()));
    QCOMPARE(Frm_file->Grid_compare->rowCount(), 0);
    QCOMPARE(Frm_file->Lab_compare->text(), QString("Reading axis 1 failed: nothing compared."));
    QCOMPARE(windows.boxes().size(), std::size_t(1));
    QVERIFY2(windows.boxes()[0].text.endsWith("\n Close COM port now?"), qPrintable(windows.boxes()[0].text));
    QCOMPARE(int(ComOpen), 0);
}

QTEST_MAIN(CompareTest)
#include "test_compare.moc"
