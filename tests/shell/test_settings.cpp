// What the program remembers between runs, and the Ports dialog with two fake
// adapters, against the simulated controllers. Every settings file lives in a
// temporary XDG config folder of the test's own.
#include "console/VeltraEditor.h"
#include "console/VeltraLog.h"
#include "console/VeltraPlot.h"
#include "exchange/Session.h"
#include "link/ProgramModule.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "macros/VeltraFile.h"
#include "shell/PortsDialog.h"
#include "shell/SerialPortList.h"
#include "shell/Startup.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"
#include "support/SimLine.h"
#include "support/WindowHarness.h"
#include "ui/RadioGroup.h"
#include "ui/Settings.h"
#include "ui/ValueLabel.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <pty.h>
#include <unistd.h>

namespace {

// Starts the program's settings again from the file, as a new run does.
void restart()
{
    ui::settings::UseFile(ui::settings::DefaultFile());
    LoadPortTable();
}

void writeSettings(const QByteArray &bytes)
{
    QFile f(ui::settings::DefaultFile());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Two fake USB adapters in a by-id folder of the test's own: links named as udev names
// them, one leading to the simulated line, the other to a pty with nobody behind it.
struct FakeAdapters {
    QTemporaryDir dir;
    QString simulator, other;
    int master = -1, slave = -1;
    explicit FakeAdapters(const std::string &simSlave)
    {
        char name[64] = {};
        ::openpty(&master, &slave, name, nullptr, nullptr);
        simulator = dir.filePath("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        other = dir.filePath("usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0");
        QFile::link(QString::fromStdString(simSlave), simulator);
        QFile::link(QString::fromLatin1(name), other);
        qputenv("VELTRA_SERIAL_BY_ID", dir.path().toUtf8());
    }
    ~FakeAdapters()
    {
        qunsetenv("VELTRA_SERIAL_BY_ID");
        ::close(slave);
        ::close(master);
    }
};

}  // namespace

class SettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase() { ui::settings::UseFile(QString()); }
    void restartKeepsChoicesAndPlaces();
    void startChoicesKeepTheirStoredNumbers_data();
    void startChoicesKeepTheirStoredNumbers();
    void nonsenseGivesTheDefaults_data();
    void nonsenseGivesTheDefaults();
    void resetSettingsStartsFromTheDefaults();
    void recentMacroFilesAndFolder();
    void portsDialogAssignsAFoundAdapter();
    void environmentWinsAndMissingIsShown();
    void programOptions();
    void settingsFileThatIsAFolderIsMovedAside();
    void settingsThatCannotBeSavedAreSaidOnce();
    void portsDialogElidesALongNameAndKeepsItWhole();
    void toolsReadThePortsTheDialogWrote();
    void toolsReadTheSettingsFileAsTheProgramDoes_data();
    void toolsReadTheSettingsFileAsTheProgramDoes();

private:
    QTemporaryDir m_config;
};

void SettingsTest::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    QVERIFY(ui::settings::DefaultFile().startsWith(m_config.path()));
    InitApplication();
}

void SettingsTest::init()
{
    for (int n = 1; n <= PortCount; ++n)
        qunsetenv(qPrintable(QString("VELTRA_COM%1").arg(n)));
    QFile::remove(ui::settings::DefaultFile());
    restart();
}

void SettingsTest::restartKeepsChoicesAndPlaces()
{
    SimLine line({5});
    PortNames[3] = line->slavePath();
    ui::settings::Set("ports/COM3", QString::fromStdString(line->slavePath()));
    QRect editorPlace, logPlace;
    {
        WindowHarness windows;
        Frm_start->CB_port->setCurrentIndex(2);
        Frm_start->CB_axis->setCurrentIndex(4);
        Frm_start->RG_StageOption->setItemIndex(2);  // Orvan
        Frm_start->Btn_start->click();               // single axis 5
        QCOMPARE(int(ActiveAxis), 5);
        Frm_editor->RG_mode->setItemIndex(1);
        Frm_plot->CB_window->setCurrentIndex(3);
        Frm_editor->setGeometry(40, 30, 600, 420);
        editorPlace = Frm_editor->geometry();
        Frm_log->show();
        Frm_log->setGeometry(120, 90, 700, 400);
        QCoreApplication::processEvents();
        logPlace = Frm_log->geometry();
        // "No search" the next time: the remembered choice must not send anything.
        Frm_start->RG_StartOption->setItemIndex(3);
        Frm_start->rememberChoices();
    }
    RS_close();
    line->clearLog();
    restart();
    WindowHarness windows;
    QCOMPARE(Frm_start->CB_port->currentIndex(), 2);
    QCOMPARE(Frm_start->CB_axis->currentIndex(), 4);
    QCOMPARE(Frm_start->RG_StartOption->itemIndex(), 3);
    QCOMPARE(Frm_start->RG_StageOption->itemIndex(), 2);
    QVERIFY(!Frm_start->CB_axis->isEnabled());
    QCOMPARE(Frm_editor->RG_mode->itemIndex(), 1);
    QVERIFY(Frm_editor->Timer1->isActive());  // Straight mode's receive tick, which only reads
    QCOMPARE(Frm_plot->CB_window->currentIndex(), 3);
    QCOMPARE(Frm_editor->geometry(), editorPlace);
    Frm_log->show();
    QCoreApplication::processEvents();
    QCOMPARE(Frm_log->geometry(), logPlace);
    // The editor's button leaves the remembered place alone.
    Frm_main->Btn_editor->click();
    QCOMPARE(Frm_editor->geometry().topLeft(), editorPlace.topLeft());
    QCOMPARE(PortNames[3], line->slavePath());
    QCOMPARE(ComOpen, uint8_t(0));
    QTest::qWait(300);
    QCOMPARE(line.received(), std::string());
    QVERIFY(windows.boxes().empty());
}

// The numbers a settings file keeps for START's choices stand for the same items, read
// and written, whatever the order of the groups.
void SettingsTest::startChoicesKeepTheirStoredNumbers_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("startItem");
    QTest::addColumn<QString>("stageItem");
    QTest::newRow("0") << 0 << "Single Axis"
                       << "do nothing";
    QTest::newRow("1") << 1 << "Network, scan 1 to 4"
                       << "Tarsis";
    QTest::newRow("2") << 2 << "Network, scan 1 to 16"
                       << "Orvan";
    QTest::newRow("3") << 3 << "No search"
                       << "Default";
}

void SettingsTest::startChoicesKeepTheirStoredNumbers()
{
    QFETCH(int, stored);
    QFETCH(QString, startItem);
    QFETCH(QString, stageItem);
    writeSettings(QString("[start]\noption=%1\npreset=%1\n").arg(stored).toLatin1());
    restart();
    WindowHarness windows;
    ui::RadioGroup *option = Frm_start->RG_StartOption, *stage = Frm_start->RG_StageOption;
    QCOMPARE(option->itemText(option->itemIndex()), startItem);
    QCOMPARE(stage->itemText(stage->itemIndex()), stageItem);
    // The item shown is written back as the same number.
    Frm_start->rememberChoices();
    QCOMPARE(ui::settings::Int("start/option", -1, 0, 255), stored);
    QCOMPARE(ui::settings::Int("start/preset", -1, 0, 255), stored);
}

void SettingsTest::nonsenseGivesTheDefaults_data()
{
    QTest::addColumn<QByteArray>("contents");
    QByteArray noise(4096, '\0');
    QRandomGenerator random(27);
    for (char &c : noise)
        c = static_cast<char>(random.bounded(256));
    QTest::newRow("random bytes") << noise;
    QTest::newRow("wrong types and ranges")
        << QByteArray("[start]\nport=banana\naxis=99\noption=-1\npreset=@Variant(\\0\\0\\0\\x7f)\n"
                      "[editor]\nmode=7\n[plot]\nwindow=@Rect(0 0 1 1)\n"
                      "[windows]\nFrm_editor=@Rect(-999999 0 -5 -5)\nFrm_main=@ByteArray(nonsense)\n"
                      "Frm_log=\"a, list\"\n[macros]\nrecent=@Point(1 2)\nfolder=@Size(3 4)\n"
                      "[ports]\nCOM1=@Rect(1 2 3 4)\n");
    QTest::newRow("not even text") << QByteArray("\x1f\x8b\x08\x00[[[===\n\n]]]\xff\xfe", 16);
}

void SettingsTest::nonsenseGivesTheDefaults()
{
    QFETCH(QByteArray, contents);
    writeSettings(contents);
    restart();
    WindowHarness windows;
    QCOMPARE(Frm_start->CB_port->currentIndex(), -1);
    QCOMPARE(Frm_start->CB_port->currentText(), QString("COM: 1"));
    QCOMPARE(Frm_start->CB_axis->currentIndex(), -1);
    QCOMPARE(Frm_start->RG_StartOption->itemIndex(), 0);
    QCOMPARE(Frm_start->RG_StageOption->itemIndex(), 0);
    QCOMPARE(Frm_editor->RG_mode->itemIndex(), 0);
    QCOMPARE(Frm_plot->CB_window->currentIndex(), 1);
    QVERIFY(Frm_editor->geometry().width() > 100);
    QCOMPARE(PortNames[1], std::string("/dev/ttyS0"));
    QVERIFY(windows.boxes().empty());
}

void SettingsTest::resetSettingsStartsFromTheDefaults()
{
    {
        WindowHarness windows;
        Frm_start->CB_port->setCurrentIndex(4);
        Frm_start->rememberChoices();
    }
    QVERIFY(QFile::exists(ui::settings::DefaultFile()));
    ui::settings::Reset();
    QVERIFY(!QFile::exists(ui::settings::DefaultFile()));
    restart();
    WindowHarness windows;
    QCOMPARE(Frm_start->CB_port->currentIndex(), -1);
}

void SettingsTest::recentMacroFilesAndFolder()
{
    QTemporaryDir dir;
    QStringList saved;
    {
        WindowHarness windows;
        // Seven saves: the menu keeps the newest six, newest first.
        for (int i = 1; i <= 7; ++i) {
            saved.prepend(dir.filePath(QString("axis%1.vmf").arg(i)));
            ui::SetFileResponder([&](const ui::FileDialogRequest &) { return saved.first(); });
            Frm_file->Btn_saveClick();
        }
        ui::SetFileResponder({});
    }
    restart();
    WindowHarness windows;
    emit Frm_file->mm_recent->aboutToShow();
    QStringList shown;
    for (QAction *a : Frm_file->mm_recent->actions())
        shown << a->text();
    QStringList expected;
    for (int i = 0; i < TFrm_file::RecentCount; ++i)
        expected << QString("&%1 %2").arg(i + 1).arg(saved[i]);
    QCOMPARE(shown, expected);

    // The open dialog starts in the last folder; a recent file opens from the menu.
    QString openedIn;
    ui::SetFileResponder([&](const ui::FileDialogRequest &request) {
        openedIn = request.directory;
        return QString();
    });
    Frm_file->Btn_openfile->click();
    ui::SetFileResponder({});
    QCOMPARE(openedIn, dir.path());
    Frm_file->mm_recent->actions().at(2)->trigger();
    QCOMPARE(Frm_file->Lab_filename->text(), "File: " + saved[2]);
    QVERIFY(windows.boxes().empty());
}

void SettingsTest::portsDialogAssignsAFoundAdapter()
{
    SimLine line({1});
    FakeAdapters adapters(line->slavePath());
    {
        WindowHarness windows;
        TFrm_ports dialog(Frm_start);
        QStringList names;
        for (int i = 0; i < dialog.LV_devices->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = dialog.LV_devices->topLevelItem(i);
            names << item->text(0) + " | " + item->text(2) + " | " + item->text(3);
        }
        QVERIFY2(names.contains("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 | FTDI | FT232R USB UART"),
                 qPrintable(names.join('\n')));
        QVERIFY2(names.contains("usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0 | Prolific | "
                                "Technology Inc. USB-Serial Controller"),
                 qPrintable(names.join('\n')));
        // udev's words come from a module the dialog loads: it is built where the program looks.
        QVERIFY(program_module::Entry(serial_ports::ModuleFile, serial_ports::ListerName, "the serial ports' makers"));
        QVERIFY(dialog.CB_com[2]->findText(adapters.simulator) >= 0);
        dialog.CB_com[2]->setCurrentIndex(dialog.CB_com[2]->findText(adapters.simulator));
        QCOMPARE(dialog.Lab_com[2]->text(), QString("present"));
        dialog.Btn_ok->click();
        QCOMPARE(PortNames[2], adapters.simulator.toStdString());

        // START on COM2 opens the adapter assigned to it.
        Frm_start->CB_port->setCurrentIndex(1);
        Frm_start->Btn_start->click();
        QCOMPARE(int(ComPort), 2);
        QCOMPARE(int(ActiveAxis), 1);
        QCOMPARE(SelectionsOf(line.received()), QList<int>{1});
    }
    // Remembered for the next run.
    RS_close();
    PortNames[2] = "/dev/ttyS1";
    restart();
    QCOMPARE(PortNames[2], adapters.simulator.toStdString());
    WindowHarness windows;
    TFrm_ports dialog(Frm_start);
    QCOMPARE(dialog.CB_com[2]->currentText(), adapters.simulator);
    QCOMPARE(dialog.CB_com[1]->currentText(), QString());
    QCOMPARE(dialog.CB_com[1]->lineEdit()->placeholderText(), QString("/dev/ttyS0 (default)"));
}

void SettingsTest::environmentWinsAndMissingIsShown()
{
    ui::settings::Set("ports/COM3", "/dev/serial/by-id/usb-FTDI_assigned-if00-port0");
    ui::settings::Set("ports/COM4", "/dev/serial/by-id/usb-FTDI_unplugged-if00-port0");
    ui::settings::Set("ports/COM5", "tcp://controllers.example:4001");
    qputenv("VELTRA_COM3", "/dev/veltra-from-the-environment");
    LoadPortTable();
    QCOMPARE(PortNames[3], std::string("/dev/veltra-from-the-environment"));
    QCOMPARE(PortNames[4], std::string("/dev/serial/by-id/usb-FTDI_unplugged-if00-port0"));
    QCOMPARE(PortNames[5], std::string("tcp://controllers.example:4001"));

    WindowHarness windows;  // an unplugged assignment is no error at start
    TFrm_ports dialog(Frm_start);
    QVERIFY(!dialog.CB_com[3]->isEnabled());
    QCOMPARE(dialog.CB_com[3]->currentText(), QString("/dev/veltra-from-the-environment"));
    QCOMPARE(dialog.Lab_com[3]->text(),
             QString("set by VELTRA_COM3 (/dev/veltra-from-the-environment), which wins over this choice"));
    QCOMPARE(dialog.Lab_com[4]->text(), QString("missing (not plugged in?)"));
    QCOMPARE(dialog.Lab_com[5]->text(), QString("network port"));
    QCOMPARE(dialog.Lab_com[4]->spokenText(), QString("COM4 state: missing (not plugged in?)"));
    // OK keeps the assignment behind the variable for when it is gone.
    dialog.Btn_ok->click();
    QCOMPARE(AssignedPort(3), QString("/dev/serial/by-id/usb-FTDI_assigned-if00-port0"));
    QVERIFY(windows.boxes().empty());
}

void SettingsTest::programOptions()
{
    // --reset-settings removes the file before anything else; --log starts the file.
    writeSettings("[start]\nport=2\n");
    QTemporaryDir dir;
    const QString log = dir.filePath("veltra.log");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(VELTRA_PROGRAM, {"--reset-settings", "--log", log});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(ui::settings::DefaultFile()), 10000);
    program.terminate();
    program.waitForFinished();

    // A log file that cannot be written: said, and the program runs on with logging off
    // (the box itself is shown by the start screen, which the off-screen run cannot answer).
    for (const QString &path : {dir.filePath("no-such-folder/x.log"), dir.path()}) {
        QProcess refused;
        refused.setProcessEnvironment(env);
        refused.start(VELTRA_PROGRAM, {"--log", path});
        QVERIFY(refused.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += refused.readAllStandardError()).contains("cannot log to " + path.toUtf8()),
                                 10000);
        QVERIFY(!refused.waitForFinished(300));
        refused.terminate();  // ends as Quit does
        QVERIFY(refused.waitForFinished(10000));
        QCOMPARE(refused.exitStatus(), QProcess::NormalExit);
        QCOMPARE(refused.exitCode(), 0);
    }
}

void SettingsTest::settingsFileThatIsAFolderIsMovedAside()
{
    const QString path = ui::settings::DefaultFile();
    ui::settings::UseFile({});
    QVERIFY(QDir().mkpath(path));
    QFile inside(path + "/kept");
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.close();
    restart();
    QVERIFY(QFileInfo(path + ".broken").isDir());
    QVERIFY(QFile::exists(path + ".broken/kept"));  // nothing of it is lost
    ui::settings::Set("ports/COM2", "/dev/ttyUSB7");
    QVERIFY(ui::settings::Save());
    restart();
    QCOMPARE(AssignedPort(2), QString("/dev/ttyUSB7"));
    QDir(path + ".broken").removeRecursively();
}

void SettingsTest::settingsThatCannotBeSavedAreSaidOnce()
{
    // Settings under a folder that cannot be made (a file stands where it would be):
    // what the program does as root or not.
    QTemporaryDir dir;
    QFile blocker(dir.filePath("config"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir.filePath("config/Veltra/veltra.conf");
    ui::settings::UseFile(path);
    WindowHarness windows;
    ui::settings::Set("ports/COM2", "/dev/ttyUSB7");
    QVERIFY(!ui::settings::Save());
    const QString why = "cannot save " + path + ": the folder " + dir.filePath("config/Veltra") + " cannot be made";
    QCOMPARE(ui::settings::SaveProblem(), why);
    QCOMPARE(windows.boxTexts(), (QStringList{"Settings cannot be saved: " + why +
                                              "\nThe port assignments and the choices made now will not be "
                                              "remembered."}));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Warning);
    // Once a run: later saves and the look after start-up say nothing more.
    QVERIFY(!ui::settings::Save());
    QVERIFY(!ui::settings::CheckSaving());
    QCOMPARE(windows.boxes().size(), std::size_t(1));

    // The look after start-up finds it before any save, on a fresh run.
    ui::settings::UseFile(path);
    windows.clearBoxes();
    QVERIFY(!ui::settings::CheckSaving());
    QCOMPARE(windows.boxes().size(), std::size_t(1));
    ui::settings::UseFile(ui::settings::DefaultFile());
    QVERIFY(ui::settings::CheckSaving());
}

void SettingsTest::portsDialogElidesALongNameAndKeepsItWhole()
{
    SimLine line({1});
    FakeAdapters adapters(line->slavePath());
    const QString longName = "usb-Acme_Industrial_Motion_Interface_Converter_With_A_Very_Long_Product_Name_" +
                             QString(120, '9') + "-if00-port0";
    QVERIFY(QFile::link(QString::fromStdString(line->slavePath()), adapters.dir.filePath(longName)));
    WindowHarness windows;
    TFrm_ports dialog(Frm_start);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidget *list = dialog.LV_devices;
    const QList<QTreeWidgetItem *> found = list->findItems(longName, Qt::MatchExactly, 0);
    QCOMPARE(found.size(), 1);
    QTreeWidgetItem *item = found.first();
    // The whole name stays the item's text (what a screen reader reads) and its tooltip.
    QCOMPARE(item->toolTip(0), longName);
    // The other columns stay in view: the name's column is narrower than the name.
    QVERIFY2(list->columnWidth(0) < list->fontMetrics().horizontalAdvance(longName),
             qPrintable(QString::number(list->columnWidth(0))));
    const int descriptionRight = list->header()->sectionViewportPosition(3);
    QVERIFY2(descriptionRight < list->viewport()->width(),
             qPrintable(QString("Description at %1 of %2").arg(descriptionRight).arg(list->viewport()->width())));
}

// What the Ports dialog stores (escaped by Qt's INI writer) is what veltractl, the module
// and the server open for the same COM number.
void SettingsTest::toolsReadThePortsTheDialogWrote()
{
    const QStringList names{QString::fromUtf8("/dev/d\u00efr/c\u00e9"),
                            "/dev/q\"uote",
                            "/dev/back\\slash",
                            "/dev/serial/by-id/usb-a,b;c=d",
                            "@ttyUSB0",
                            QString::fromUtf8("/dev/tab\there \U0001F600 \u20ac")};
    for (int n = 1; n <= names.size(); ++n)
        ui::settings::Set(QString("ports/COM%1").arg(n), names[n - 1]);
    QVERIFY(ui::settings::Save());
    restart();
    const PortTable tools = exchange::PortTableNow();
    for (int n = 1; n <= names.size(); ++n) {
        QCOMPARE(AssignedPort(n), names[n - 1]);
        QCOMPARE(QString::fromStdString(tools[n]), names[n - 1]);
        QCOMPARE(PortNames[n], tools[n]);
    }
}

void SettingsTest::toolsReadTheSettingsFileAsTheProgramDoes_data()
{
    // Files as Qt writes them, as older writers and people leave them, and nonsense: each
    // read by the program (Qt) and by the tools, COM1 to COM6.
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("escaped non-ASCII") << QByteArray("[ports]\nCOM1=/dev/d\\xefr/c\\xe9\nCOM2=/dev/\\x20ac\\x0041\n");
    QTest::newRow("escapes") << QByteArray(R"([ports]
COM1=/dev/q\"uote
COM2=/dev/back\\slash
COM3=/dev/a\tb\?\'\q
COM4=/dev/\101\0102x
COM5=/dev/\xd83d\xde00 \xd800
COM6=/dev/end \
)");
    QTest::newRow("quotes and blanks") << QByteArray(
        "[ports]\n  COM1 \t=  \"/dev/a,b\"  \nCOM2=\" /dev/sp \"\n"
        "COM3= /dev/x \\t \nCOM4=\"/dev/q\" tail \nCOM5=\"/dev/two\nlines\"\n"
        "COM6=\\x00a0/dev/nbsp\\x3000\n");
    QTest::newRow("comments and line ends")
        << QByteArray("; note\r\n[ports]\r\nCOM1=/dev/a ; comment\r\nCOM2=/dev/b\\\n"
                      "continued\rCOM3=/dev/c;d\n#COM4=/dev/hash\n");
    QTest::newRow("typed and listed values")
        << QByteArray("[ports]\nCOM1=@@at\nCOM2=@String(/dev/s)\nCOM3=@ByteArray(/dev/b)\nCOM4=@Invalid()\n"
                      "COM5=/dev/a,/dev/b\nCOM6=@other\n");
    QTest::newRow("keys and sections") << QByteArray(
        "[General]\nports\\COM1=/dev/general\n[ports]\ncom2=/dev/lower\n"
        "COM%33=/dev/percent\nCOM4=/dev/first\nCOM4=/dev/last\n"
        "[other]\nCOM5=/dev/other\n[%70orts]\nCOM6=/dev/escaped-section\n");
    QTest::newRow("a group that hides the section")
        << QByteArray("[ports]\nCOM1=/dev/a\nCOM2=/dev/b\n[ports%2FCOM1]\nx=/dev/x\n[ports%2FCOM4]\n");
    QTest::newRow("UTF-8 with BOM and invalid bytes")
        << QByteArray("\xEF\xBB\xBF[ports]\nCOM1=/dev/\xC3\xA9\xE2\x82\xAC\nCOM2=/dev/\xFF\xC3(\xED\xA0\x80\n");
    QTest::newRow("a line that is no assignment") << QByteArray("[ports]\nCOM1=/dev/a\ngarbage\n");
    QTest::newRow("a section without its bracket") << QByteArray("[ports\nCOM1=/dev/a\n");
}

void SettingsTest::toolsReadTheSettingsFileAsTheProgramDoes()
{
    QFETCH(QByteArray, file);
    writeSettings(file);
    // The tools first: the program moves a file it refuses aside.
    const PortTable tools = exchange::PortTableNow();
    restart();
    for (int n = 1; n <= PortCount; ++n)
        QCOMPARE(QByteArray::fromStdString(tools[n]).toHex(' '), QByteArray::fromStdString(PortNames[n]).toHex(' '));
    QFile::remove(ui::settings::DefaultFile() + ".broken");
}

QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
