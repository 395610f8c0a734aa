// The position plot on the real windows against the simulator: a move drawn from the
// monitor's own records with its marker, an axis change as a break in the new colour,
// the exports, pause, and the menus that reach it.
#include "ConsoleFixture.h"
#include "link/SerialDriver.h"

#include "console/VeltraPlot.h"
#include "console/VeltraPosition.h"
#include "link/ProgramModule.h"
#include "shell/VeltraMain.h"
#include "support/WindowHarness.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace {

void answerFileDialog(const QString &path)
{
    ui::SetFileResponder([path](const ui::FileDialogRequest &) { return path; });
}

void shot(QWidget *w, const char *name)
{
    if (const QByteArray dir = qgetenv("VELTRA_SHOTS"); !dir.isEmpty())
        w->grab().save(QString::fromLocal8Bit(dir) + "/" + name);
}

// A position ('P') or following-error ('F') record as the controller sends it.
std::string record(char head, int value)
{
    return QString::asprintf("%c:%+011d\r\n\x03", head, value).toStdString();
}

bool mapped(const char *library)
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// The lines drawn in a pane that hold points, in drawing order.
std::vector<QLineSeries *> drawnLines(QChartView *view)
{
    std::vector<QLineSeries *> lines;
    for (QAbstractSeries *s : view->chart()->series())
        if (auto *l = qobject_cast<QLineSeries *>(s); l && l->count() > 0)
            lines.push_back(l);
    return lines;
}

}  // namespace

class PlotTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { InitApplication(); }
    void cleanup() { ui::SetFileResponder({}); }
    void chartsAreLoadedWithThePlot();  // first: it sees the module not yet loaded
    void withoutTheChartModule();
    void moveAxisChangeAndExports();
    void menusReachThePlot();
    void stateSaysWhyNoSamplesComeIn();
    void autoscaleKeepsItsScaleWhileValuesStayInside();
    void linesKeepOnlyThePointsTheirPixelsShow();
    void aMovingMarkLeavesNoTrace();
    void opensWholeInsideTheWindowArea();
};

// Qt Charts comes with a module of the program that is loaded when the plot is first
// shown, not at start-up: the windows, the plot window among them, are built without it.
void PlotTest::chartsAreLoadedWithThePlot()
{
    if (!QFile::exists(QString::fromStdString(program_module::Path(plot_panes::ModuleFile))))
        QSKIP("run from where the chart module is not");
    WindowHarness windows;
    QVERIFY(!mapped("veltra_charts.so"));
    QVERIFY(!Frm_plot->Chart_position && !Frm_plot->Chart_lag);
    Frm_plot->showPlot();
    QVERIFY(mapped("veltra_charts.so"));
    QVERIFY(Frm_plot->Chart_position && Frm_plot->Chart_lag);
    QVERIFY(Frm_plot->Chart_position->isVisibleTo(Frm_plot) && Frm_plot->Chart_lag->isVisibleTo(Frm_plot));
    QCOMPARE(Frm_plot->Chart_position->objectName(), QString("Chart_position"));
    QCOMPARE(Frm_plot->Chart_lag->accessibleName(), QString("Following error over time"));
}

// A program whose chart module is missing (run from a copy without it, see the test list)
// says so in the plot window and goes on keeping samples that can be exported.
void PlotTest::withoutTheChartModule()
{
    if (QFile::exists(QString::fromStdString(program_module::Path(plot_panes::ModuleFile))))
        QSKIP("the chart module is there; this case runs from a copy of the test without it");
    WindowHarness windows;
    Frm_plot->showPlot();
    QVERIFY(!Frm_plot->Chart_position && !Frm_plot->Chart_lag);
    auto *why = Frm_plot->findChild<QLabel *>("Lab_noPlot");
    QVERIFY(why && why->isVisibleTo(Frm_plot));
    QVERIFY2(why->text().contains("veltra_charts.so could not be loaded"), qPrintable(why->text()));
    Frm_plot->addRecords(1, "P:+0000000042\r\n\x03", "F:+0000000003\r\n\x03");
    Frm_plot->markCommand("MR1000");
    QCOMPARE(Frm_plot->store().samples().size(), std::size_t(1));
    QCOMPARE(Frm_plot->store().samples().back().position, std::optional<int32_t>(42));
    QTemporaryDir dir;
    QString error;
    QVERIFY(Frm_plot->exportCsv(dir.filePath("plot.csv"), &error));
    QFile csv(dir.filePath("plot.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QVERIFY(csv.readAll().contains(",1,42,3"));
}

void PlotTest::moveAxisChangeAndExports()
{
    WindowHarness windows;
    SimLine line({1, 2});
    QVERIFY(ConnectAsStart(line, {1, 2}, {.network = true, .active = 1}));
    translate(ProgramLine(), "SV60000");
    translate(ProgramLine(), "MN");
    Frm_position->showNormal();
    Frm_plot->showPlot();
    QVERIFY(Frm_plot->isVisible());
    ClearLineLog(line);
    QTRY_VERIFY(Frm_plot->store().samples().size() >= 2);

    // A move of 50 000 counts: its profile and following error, marked where it was sent.
    const std::size_t before = Frm_plot->store().samples().size();
    translate(ProgramLine(), "MR50000");
    QCOMPARE(Frm_plot->store().markers().size(), std::size_t(1));
    const plot::Marker mark = Frm_plot->store().markers().back();
    QCOMPARE(mark.text, std::string("MR50000"));
    QCOMPARE(int(mark.axis), 1);
    QTRY_VERIFY_WITH_TIMEOUT(line->moving(1), 2000);
    QTest::qWait(600);
    shot(Frm_plot, "plot-during-move.png");
    QTRY_VERIFY_WITH_TIMEOUT(!line->moving(1), 8000);
    QTRY_VERIFY_WITH_TIMEOUT(Frm_plot->store().samples().back().position == 50000, 3000);
    QTest::qWait(1500);
    shot(Frm_plot, "plot-after-move.png");

    const auto &samples = Frm_plot->store().samples();
    int32_t lastPosition = 0, largestLag = 0;
    // Forward all the way, but for the servo's overshoot when braking, which shows as a
    // negative following error of up to about 100 counts: a fall of more than 0.5 % of the
    // move would be a drawn value that is not the position.
    bool rising = true;
    QStringList positions;
    for (std::size_t i = before; i < samples.size(); ++i) {
        QCOMPARE(int(samples[i].axis), 1);
        QVERIFY(samples[i].position && samples[i].followingError);
        rising = rising && *samples[i].position >= lastPosition - 250;
        lastPosition = *samples[i].position;
        positions << QString("%1/%2").arg(*samples[i].position).arg(*samples[i].followingError);
        largestLag = std::max(largestLag, std::abs(*samples[i].followingError));
    }
    QVERIFY2(rising, qPrintable(positions.join(' ')));
    QCOMPARE(lastPosition, 50000);
    QVERIFY(largestLag > 100);  // at 60 000 counts/s the lag is in the hundreds
    QCOMPARE(samples.back().followingError, std::optional<int32_t>(0));
    // The marker lies among the samples of the move, drawn in the window.
    QVERIFY(mark.time > samples[before].time - 0.3 && mark.time < samples.back().time);
    QVERIFY(mark.time >= Frm_plot->shownFrom() && mark.time <= Frm_plot->shownTo());

    // No byte of its own: the line carried the monitor's queries and the commands sent.
    for (const std::string &c : line.commands(1))
        QVERIFY2(c == "TP" || c == "TF" || c == "MR50000", c.c_str());
    std::size_t tps = 0;
    for (const std::string &c : line.commands(1))
        tps += c == "TP";
    QVERIFY(tps >= samples.size() - before);

    // Axis 2 becomes active: its samples in its own colour, not joined to axis 1's.
    Frm_editor->RG_axis->setItemIndex(1);
    QCOMPARE(int(ActiveAxis), 2);
    QTRY_VERIFY(Frm_plot->store().samples().back().axis == 2 && Frm_plot->segmentsDrawn() >= 2);
    QTRY_VERIFY(drawnLines(Frm_plot->Chart_position).size() >= 2);
    const auto lines = drawnLines(Frm_plot->Chart_position);
    const QLineSeries *first = lines[lines.size() - 2], *second = lines.back();
    QCOMPARE(first->pen().color(), TFrm_position::AxisColor[1]);
    QCOMPARE(second->pen().color(), TFrm_position::AxisColor[2]);
    QCOMPARE(second->at(0).y(), 0.0);                      // axis 2 stands at 0
    QCOMPARE(first->at(first->count() - 1).y(), 50000.0);  // axis 1's last point
    QVERIFY(second->at(0).x() > first->at(first->count() - 1).x());
    QCOMPARE(drawnLines(Frm_plot->Chart_lag).back()->pen().color(), TFrm_position::AxisColor[2]);

    // Pause holds the view while the samples go on; resume catches up.
    Frm_plot->Btn_pause->click();
    QCOMPARE(Frm_plot->Btn_pause->text(), QString("&Resume"));
    const double heldAt = Frm_plot->shownTo();
    const std::size_t kept = samples.size();
    QTRY_VERIFY(Frm_plot->store().samples().size() > kept + 1);
    QCOMPARE(Frm_plot->shownTo(), heldAt);
    QVERIFY(Frm_plot->Lab_state->text().endsWith("paused"));

    // CSV of what is shown: the window up to the pause, one line a sample.
    QTemporaryDir dir;
    answerFileDialog(dir.filePath("shown"));
    Frm_plot->Btn_csv->click();
    QFile csv(dir.filePath("shown.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList csvLines = QString::fromLatin1(csv.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(csvLines.first(), QString("time_s,axis,position,following_error"));
    std::size_t index = Frm_plot->store().firstAtOrAfter(Frm_plot->shownFrom());
    std::set<int> axes;
    for (qsizetype k = 1; k < csvLines.size(); ++k, ++index) {
        const QStringList f = csvLines[k].split(',');
        QCOMPARE(f.size(), 4);
        const plot::Sample &s = samples[index];
        QVERIFY(s.time <= heldAt);
        QCOMPARE(f[0], QString::number(s.time, 'f', 3));
        QCOMPARE(f[1].toInt(), int(s.axis));
        QCOMPARE(f[2].toInt(), *s.position);
        QCOMPARE(f[3].toInt(), *s.followingError);
        axes.insert(f[1].toInt());
    }
    QVERIFY(samples[index].time > heldAt);  // the rest came after the pause
    QCOMPARE(axes, (std::set<int>{1, 2}));

    // PNG of both panes.
    answerFileDialog(dir.filePath("shown.png"));
    Frm_plot->Btn_png->click();
    QFile png(dir.filePath("shown.png"));
    QVERIFY(png.open(QIODevice::ReadOnly));
    QVERIFY(png.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));

    // An export that cannot be written tells the operator and leaves no file.
    const QString nowhere = dir.filePath("no-such-folder/shown.csv");
    answerFileDialog(nowhere);
    Frm_plot->Btn_csv->click();
    QCOMPARE(windows.boxes().size(), std::size_t(1));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Error);
    QVERIFY(windows.boxes()[0].text.startsWith("Cannot write " + nowhere));
    QVERIFY(!QFile::exists(nowhere));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"shown.csv", "shown.png"}));

    Frm_plot->Btn_pause->click();
    QTRY_VERIFY(Frm_plot->shownTo() > heldAt);

    // The window choices, and Clear.
    Frm_plot->CB_window->setCurrentIndex(3);
    QCOMPARE(Frm_plot->windowSeconds(), 600);
    QCOMPARE(Frm_plot->shownTo() - Frm_plot->shownFrom(), 600.0);
    Frm_plot->Btn_clear->click();
    QVERIFY(Frm_plot->store().markers().empty());
    QVERIFY(Frm_plot->store().samples().size() <= 1);
}

void PlotTest::menusReachThePlot()
{
    WindowHarness windows;
    QVERIFY(!Frm_plot->isVisible());
    auto *item = Frm_main->findChild<QAction *>("mm_plot");
    QVERIFY(item);
    QVERIFY(Frm_main->Options1->actions().contains(item));
    QCOMPARE(item->text(), QString("Position p&lot"));
    QCOMPARE(item->shortcut(), QKeySequence("Ctrl+L"));
    item->trigger();
    QVERIFY(Frm_plot->isVisible() && !Frm_plot->isMinimized());
    Frm_plot->close();  // closing a child window minimizes it
    QVERIFY(Frm_plot->isMinimized());

    auto *monitorItem = Frm_position->findChild<QAction *>("Option_plot");
    QVERIFY(monitorItem);
    QVERIFY(Frm_position->mm_options->actions().contains(monitorItem));
    QCOMPARE(Frm_position->Option_a->text(), QString("Option_a"));
    monitorItem->trigger();
    QVERIFY(Frm_plot->isVisible() && !Frm_plot->isMinimized());
}

// The plot draws what the monitor reads; when the monitor reads nothing, the plot's state
// says why instead of standing still without a word.
void PlotTest::stateSaysWhyNoSamplesComeIn()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    Frm_position->showMinimized();
    Frm_position->Timer1->start();
    Frm_plot->showPlot();
    QCOMPARE(Frm_plot->Lab_state->text(), QString("0 samples, monitor minimized"));

    Frm_position->showNormal();
    const QRegularExpression polling("^[1-9][0-9]* samples$");
    QTRY_VERIFY2(polling.match(Frm_plot->Lab_state->text()).hasMatch(), qPrintable(Frm_plot->Lab_state->text()));

    Frm_position->CBox_p1->setChecked(false);
    Frm_position->CBox_p2->setChecked(false);
    QTRY_VERIFY2(Frm_plot->Lab_state->text().endsWith(" samples, polls unticked"),
                 qPrintable(Frm_plot->Lab_state->text()));
    Frm_position->Timer1->stop();
    QTRY_VERIFY2(Frm_plot->Lab_state->text().endsWith(" samples, monitor stopped"),
                 qPrintable(Frm_plot->Lab_state->text()));
    // Paused says paused, whatever the monitor does.
    Frm_plot->Btn_pause->click();
    QVERIFY(Frm_plot->Lab_state->text().endsWith(" samples, paused"));
    // The longest state fits the label.
    Frm_plot->Lab_state->setText("00000 samples, monitor minimized");
    QVERIFY(Frm_plot->Lab_state->sizeHint().width() <= Frm_plot->Lab_state->width());
}

// The value scale covers what is drawn, with round limits, and is not set anew while the
// values move inside it: a new scale has the chart lay out all its labels again.
void PlotTest::autoscaleKeepsItsScaleWhileValuesStayInside()
{
    WindowHarness windows;
    Frm_plot->showPlot();
    auto *y = qobject_cast<QValueAxis *>(Frm_plot->Chart_position->chart()->axes(Qt::Vertical).value(0));
    QVERIFY(y);
    Frm_plot->addRecords(1, record('P', 1000), record('F', 0));
    Frm_plot->addRecords(1, record('P', 48000), record('F', 0));
    const double low = y->min(), high = y->max();
    QVERIFY(low <= 1000 && high >= 48000);
    QCOMPARE(std::fmod(high - low, 1000.0), 0.0);  // round limits
    int changes = 0;
    connect(y, &QValueAxis::rangeChanged, this, [&changes] { ++changes; });
    for (int p = 2000; p <= 47000; p += 5000) {
        Frm_plot->addRecords(1, record('P', p), record('F', 0));
        QCoreApplication::processEvents();  // painted with the first scale
    }
    QCOMPARE(changes, 0);
    Frm_plot->addRecords(1, record('P', 90000), record('F', 0));
    QVERIFY(changes > 0);
    QVERIFY(y->max() >= 90000 && y->min() <= 1000);

    // Whatever room the labels of each pane take, the two share one time axis, once the
    // charts have laid out their new labels.
    QCoreApplication::processEvents();
    const QRectF upper = Frm_plot->Chart_position->chart()->plotArea();
    const QRectF lower = Frm_plot->Chart_lag->chart()->plotArea();
    // Margins are whole pixels; the labels' room is not.
    QVERIFY2(std::abs(upper.left() - lower.left()) < 1.0, qPrintable(QString::number(upper.left() - lower.left())));
    QVERIFY2(std::abs(upper.right() - lower.right()) < 1.0, qPrintable(QString::number(upper.right() - lower.right())));

    // Every value label of the new scale, and every time label, is on screen beside its
    // tick: light text on the dark ground, left of the upper pane and below the lower one.
    const auto lit = [](const QImage &image, QRect r) {
        r &= image.rect();
        for (int yy = r.top(); yy <= r.bottom(); ++yy)
            for (int xx = r.left(); xx <= r.right(); ++xx)
                if (qGray(image.pixel(xx, yy)) > 160)
                    return true;
        return false;
    };
    QChart *top = Frm_plot->Chart_position->chart();
    const QImage topImage = Frm_plot->Chart_position->grab().toImage();
    for (int k = 0; k < y->tickCount(); ++k) {
        const double value = y->min() + k * (y->max() - y->min()) / (y->tickCount() - 1);
        const int row = int(top->mapToPosition(QPointF(0, value)).y());
        QVERIFY2(lit(topImage, QRect(int(upper.left()) - 40, row - 5, 32, 11)), qPrintable(QString::number(value)));
    }
    QChart *bottom = Frm_plot->Chart_lag->chart();
    auto *time = qobject_cast<QValueAxis *>(bottom->axes(Qt::Horizontal).value(0));
    QVERIFY(time);
    const QImage bottomImage = Frm_plot->Chart_lag->grab().toImage();
    for (int k = 0; k < time->tickCount(); ++k) {
        const double seconds = time->min() + k * (time->max() - time->min()) / (time->tickCount() - 1);
        const int column = int(bottom->mapToPosition(QPointF(seconds, 0)).x());
        QVERIFY2(lit(bottomImage, QRect(column - 8, int(lower.bottom()) + 6, 17, 14)),
                 qPrintable(QString::number(seconds)));
    }
}

// Samples of a motor at rest lie on one straight segment, and the chart is given only
// that; a sample off the line is kept, and the newest sample is always the line's end.
void PlotTest::linesKeepOnlyThePointsTheirPixelsShow()
{
    WindowHarness windows;
    Frm_plot->showPlot();
    Frm_plot->Btn_clear->click();
    for (int i = 0; i < 30; ++i)
        Frm_plot->addRecords(1, record('P', 1000), record('F', 0));
    QCOMPARE(Frm_plot->store().samples().size(), std::size_t(30));
    std::vector<QLineSeries *> lines = drawnLines(Frm_plot->Chart_position);
    QCOMPARE(lines.size(), std::size_t(1));
    QCOMPARE(lines[0]->count(), 2);
    QCOMPARE(lines[0]->at(1).y(), 1000.0);

    Frm_plot->addRecords(1, record('P', 9000), record('F', 0));
    Frm_plot->addRecords(1, record('P', 1000), record('F', 0));
    lines = drawnLines(Frm_plot->Chart_position);
    QCOMPARE(lines[0]->count(), 4);  // the rest, the spike, and the end
    QCOMPARE(lines[0]->at(2).y(), 9000.0);
    QCOMPARE(lines[0]->at(3).y(), 1000.0);
}

// The panes repaint only what changes from one sample to the next. A marked command's line
// moves left with time over the whole height of the plot area, beyond the rectangle of
// the lines: what is on screen shows it where it is now, and nowhere it was before.
void PlotTest::aMovingMarkLeavesNoTrace()
{
    WindowHarness windows;
    Frm_plot->showPlot();
    Frm_plot->Btn_clear->click();
    Frm_plot->CB_window->setCurrentIndex(0);  // 30 s: the mark moves fastest
    Frm_plot->window()->raise();              // on an X server: above the start screen
    Frm_plot->addRecords(1, record('P', 1000), record('F', 0));
    Frm_plot->markCommand("MR1");
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(250);
        Frm_plot->addRecords(1, record('P', 1000), record('F', 0));
    }
    QCoreApplication::processEvents();

    QChartView *view = Frm_plot->Chart_position;
    const QRectF area = view->chart()->plotArea();
    const double markX =
        view->chart()->mapToPosition(QPointF(Frm_plot->store().markers().back().time - Frm_plot->shownTo(), 0)).x();
    QVERIFY2(markX < area.right() - 20, qPrintable(QString::number(area.right() - markX)));  // it has moved
    // What the screen shows, not a fresh rendering of the view.
    const QPoint at = view->mapTo(view->window(), QPoint(0, 0));
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(view->window()->winId(), at.x(), at.y(), view->width(), view->height())
                             .toImage();
    QVERIFY(!shown.isNull());
    if (const QByteArray dir = qgetenv("VELTRA_SHOTS"); !dir.isEmpty())
        shown.save(QString::fromLocal8Bit(dir) + "/plot-mark-moving.png");
    // Between the mark's labels at the top and the line of the samples in the middle only
    // the mark is yellow.
    int found = 0;
    for (int y = int(area.top()) + 45; y < int(area.center().y()) - 10; ++y)
        for (int x = int(area.left()) + 1; x < int(area.right()); ++x) {
            const QColor c = shown.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 170 && c.blue() < 150) {
                QVERIFY2(std::abs(x - markX) <= 2,
                         qPrintable(QString("yellow at %1,%2, the mark at %3").arg(x).arg(y).arg(markX)));
                ++found;
            }
        }
    QVERIFY(found > 0);
}

// Wherever the window area left it, and beside or below the monitor, the plot opens whole
// inside the area: off its right edge the newest samples would be hidden.
void PlotTest::opensWholeInsideTheWindowArea()
{
    WindowHarness windows;
    Frm_main->showNormal();
    Frm_main->resize(1000, 720);
    QCoreApplication::processEvents();
    const QRect room(QPoint(0, 0), Frm_main->mdiArea()->viewport()->size());
    QVERIFY(!room.contains(QRect(QPoint(600, 300), Frm_plot->size())));  // left there, it would run off

    // The monitor minimized: where the area put the plot, moved inside.
    Frm_position->showMinimized();
    Frm_plot->move(600, 300);
    Frm_plot->showPlot();
    QVERIFY2(room.contains(Frm_plot->geometry()), qPrintable(QString("%1,%2 %3x%4")
                                                                 .arg(Frm_plot->x())
                                                                 .arg(Frm_plot->y())
                                                                 .arg(Frm_plot->width())
                                                                 .arg(Frm_plot->height())));

    // The monitor shown where the plot fits neither beside nor below it.
    Frm_plot->close();
    Frm_position->showNormal();
    Frm_position->move(room.width() - Frm_position->width(), room.height() - Frm_position->height());
    Frm_plot->showPlot();
    QVERIFY(room.contains(Frm_plot->geometry()));
}

QTEST_MAIN(PlotTest)
#include "test_plot.moc"
