#include "console/VeltraPlot.h"

#include "console/VeltraPosition.h"
#include "core/PlotScale.h"
#include "link/PositionRecord.h"
#include "link/ProgramModule.h"
#include "link/SharedState.h"
#include "link/Translator.h"
#include "ui/Caption.h"
#include "ui/Dialogs.h"
#include "ui/LineText.h"
#include "ui/Settings.h"
#include "ui/ValueLabel.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

TFrm_plot *Frm_plot = nullptr;

namespace {

// More runs than this in one window (a poll stopped and started again very often) are
// drawn from the newest on; the line objects are kept for reuse, so this bounds them.
constexpr std::size_t MostRuns = 64;

QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(ui::PlainCaption(caption).remove("...").trimmed());
    return b;
}

}  // namespace

TFrm_plot::TFrm_plot(QWidget *parent) : ui::MdiChild(parent)
{
    setObjectName("Frm_plot");
    setWindowTitle("Position Plot");
    m_clock.start();

    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(4);

    auto *tools = new QHBoxLayout;
    auto *windowLabel = new QLabel("&Window:", body);
    CB_window = new QComboBox(body);
    CB_window->setObjectName("CB_window");
    CB_window->setAccessibleName("Time window");
    CB_window->addItems({"30 s", "60 s", "2 min", "10 min"});
    CB_window->setCurrentIndex(ui::settings::Int("plot/window", 1, 0, CB_window->count() - 1));
    windowLabel->setBuddy(CB_window);
    CBox_autoscale = new QCheckBox("&Autoscale", body);
    CBox_autoscale->setObjectName("CBox_autoscale");
    CBox_autoscale->setAccessibleName("Autoscale");
    CBox_autoscale->setChecked(true);
    Btn_pause = button("Btn_pause", "&Pause", body);
    Btn_clear = button("Btn_clear", "C&lear", body);
    Btn_csv = button("Btn_csv", "Export &CSV...", body);
    Btn_png = button("Btn_png", "Export P&NG...", body);
    Lab_state = new ui::ValueLabel("Plot state", body);
    Lab_state->setObjectName("Lab_state");
    // Its text changes with every sample. At a fixed size that change stays inside the
    // label; a label that could grow would have the window laid out again, and the whole
    // window area repainted, four times a second.
    Lab_state->setFixedSize(Lab_state->fontMetrics().size(0, "00000 samples, monitor minimized") + QSize(8, 4));
    Lab_state->setToolTip("The plot draws what the Stage Position window reads. It reads only while it is shown\n"
                          "(not minimized; the main window's Position button shows it) and a poll box is ticked.");
    // And it paints its own ground: a label that lets the window show through has the
    // window, its frame and the window area painted under it at every change.
    Lab_state->setAutoFillBackground(true);
    tools->addWidget(windowLabel);
    tools->addWidget(CB_window);
    tools->addWidget(CBox_autoscale);
    tools->addWidget(Btn_pause);
    tools->addWidget(Btn_clear);
    tools->addWidget(Btn_csv);
    tools->addWidget(Btn_png);
    tools->addWidget(Lab_state, 1);
    v->addLayout(tools);

    Panel_charts = new QWidget(body);
    Panel_charts->setObjectName("Panel_charts");
    Panel_charts->setAccessibleName("Plot");
    v->addWidget(Panel_charts, 1);
    setWidget(body);
    resize(760, 520);

    connect(CB_window, &QComboBox::currentIndexChanged, this, &TFrm_plot::CB_windowChange);
    connect(CBox_autoscale, &QCheckBox::toggled, this, &TFrm_plot::redraw);
    connect(Btn_pause, &QPushButton::clicked, this, &TFrm_plot::Btn_pauseClick);
    connect(Btn_clear, &QPushButton::clicked, this, &TFrm_plot::Btn_clearClick);
    connect(Btn_csv, &QPushButton::clicked, this, &TFrm_plot::Btn_csvClick);
    connect(Btn_png, &QPushButton::clicked, this, &TFrm_plot::Btn_pngClick);
    m_stateTimer = new QTimer(this);
    m_stateTimer->setInterval(1000);
    connect(m_stateTimer, &QTimer::timeout, this, [this] {
        if (!isVisible())
            m_stateTimer->stop();
        else if (!isMinimized())
            showState();
    });
    redraw();
}

TFrm_plot::~TFrm_plot()
{
    SetMotionSentHook({});
    if (m_monitor)
        m_monitor->RecordsRead = nullptr;
}

void TFrm_plot::connectSources(TFrm_position *monitor)
{
    m_monitor = monitor;
    monitor->RecordsRead = [this](uint8_t axis, const std::string &tp, const std::string &tf) {
        addRecords(axis, tp, tf);
    };
    SetMotionSentHook([this](const std::string &command) { markCommand(command); });
    m_monitorItem = monitor->addOptionsItem("Position &plot");
    m_monitorItem->setObjectName("Option_plot");
    connect(m_monitorItem, &QAction::triggered, this, &TFrm_plot::showPlot);
}

double TFrm_plot::now() const
{
    return static_cast<double>(m_clock.nsecsElapsed()) / 1e9;
}

int TFrm_plot::windowSeconds() const
{
    const int i = std::clamp(CB_window->currentIndex(), 0, static_cast<int>(WindowSeconds.size()) - 1);
    return WindowSeconds[static_cast<std::size_t>(i)];
}

QColor TFrm_plot::lineColour(uint8_t axis)
{
    return axis >= 1 && axis <= MaxAxis ? TFrm_position::AxisColor[axis] : QColor(Qt::white);
}

void TFrm_plot::addRecords(uint8_t axis, const std::string &tp, const std::string &tf)
{
    m_store.add(plot::Sample{now(), axis, ParseRecord(tp, 'P').value, ParseRecord(tf, 'F').value});
    if (drawing())
        redraw();
}

void TFrm_plot::markCommand(const std::string &command)
{
    m_store.mark(now(), ActiveAxis, command);
    if (drawing())
        redraw();
}

bool TFrm_plot::drawing() const
{
    // Nothing is drawn that nobody sees; the samples are kept all the same.
    return !m_paused && isVisible() && !isMinimized();
}

void TFrm_plot::makePanes()
{
    // Qt Charts is loaded with the plot, not with the program: most sessions never open it.
    if (m_panesTried)
        return;
    m_panesTried = true;
    static const auto make = reinterpret_cast<plot_panes::Factory>(
        program_module::Entry(plot_panes::ModuleFile, plot_panes::FactoryName, "the position plot"));
    if (!make) {
        auto *layout = new QVBoxLayout(Panel_charts);
        auto *why = new QLabel(QString("The plot cannot be drawn: %1 could not be loaded.\n"
                                       "Samples are still kept, and Export CSV saves them.")
                                   .arg(QString::fromStdString(program_module::Path(plot_panes::ModuleFile))),
                               Panel_charts);
        why->setObjectName("Lab_noPlot");
        why->setWordWrap(true);
        why->setAlignment(Qt::AlignCenter);
        layout->addWidget(why);
        why->show();  // now, not after the next pass of the event loop
        return;
    }
    m_panes.reset(make(Panel_charts));
    Chart_position = m_panes->positionView();
    Chart_lag = m_panes->lagView();
}

void TFrm_plot::showEvent(QShowEvent *event)
{
    m_stateTimer->start();
    makePanes();
    ui::MdiChild::showEvent(event);
    if (!m_paused)
        redraw();
}

void TFrm_plot::showPlot()
{
    const bool wasShown = isVisible() && !isMinimized();
    showNormal();
    if (!wasShown)
        placeBesideMonitor();
    raise();
    if (QMdiArea *area = mdiArea())
        area->setActiveSubWindow(this);
    redraw();
}

void TFrm_plot::placeBesideMonitor()
{
    QMdiArea *area = mdiArea();
    if (!area)
        return;
    const QSize room = area->viewport()->size();
    QPoint at = pos();
    // Beside the position monitor, or below it, rather than over it: the operator reads
    // both, and a plot lying over the monitor is drawn again at each of its updates.
    if (Frm_position && Frm_position->isVisible() && !Frm_position->isMinimized()) {
        const QRect monitor = Frm_position->geometry();
        at = QPoint(monitor.right() + 4, monitor.top());
        if (at.x() + width() > room.width())
            at = QPoint(monitor.left(), monitor.bottom() + 4);
    }
    // Whole inside the window area, as far as it fits: a plot running off the right edge
    // hides its newest samples, one running off the bottom its time axis.
    resize(size().boundedTo(room).expandedTo(minimumSizeHint()));
    at.setX(std::clamp(at.x(), 0, std::max(0, room.width() - width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, room.height() - height())));
    move(at);
}

void TFrm_plot::redraw()
{
    if (!m_paused)
        m_viewEnd = now();
    const double from = shownFrom();
    const std::size_t first = m_store.firstAtOrAfter(from);
    std::vector<plot::Segment> runs = m_store.segments(first);
    if (runs.size() > MostRuns)
        runs.erase(runs.begin(), runs.end() - MostRuns);
    // Only what lies in the window: samples taken after a pause are not drawn.
    while (!runs.empty() && m_store.samples()[runs.back().first].time > m_viewEnd)
        runs.pop_back();
    for (plot::Segment &r : runs)
        while (r.last > r.first && m_store.samples()[r.last].time > m_viewEnd)
            --r.last;
    if (m_panes) {
        std::vector<plot_panes::Mark> marks;
        const plot::Ring<plot::Marker> &markers = m_store.markers();
        for (std::size_t i = 0; i < markers.size(); ++i)
            if (markers[i].time >= from && markers[i].time <= m_viewEnd)
                marks.push_back({markers[i].time - m_viewEnd, ui::FromLine(markers[i].text)});
        m_panes->draw(windowSeconds(), paneContent(runs, true), paneContent(runs, false), marks);
    }
    m_segmentsDrawn = static_cast<int>(runs.size());

    m_shown = 0;
    for (const plot::Segment &r : runs)
        m_shown += r.last - r.first + 1;
    showState();
}

QString TFrm_plot::idleReason() const
{
    if (!m_monitor)
        return {};
    if (!m_monitor->isPolling() || ActiveAxis == 0)
        return "monitor stopped";
    if (!m_monitor->isVisible() || m_monitor->isMinimized())
        return "monitor minimized";
    if (!m_monitor->pollsARecord())
        return "polls unticked";
    return {};
}

void TFrm_plot::showState()
{
    const QString why = m_paused ? QString("paused") : idleReason();
    Lab_state->setText(QString("%1 samples%2").arg(m_shown).arg(why.isEmpty() ? QString() : ", " + why));
}

plot_panes::Pane TFrm_plot::paneContent(const std::vector<plot::Segment> &runs, bool position) const
{
    plot_panes::Pane pane;
    double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
    const plot::Ring<plot::Sample> &samples = m_store.samples();
    for (const plot::Segment &run : runs) {
        plot_panes::Line line{lineColour(run.axis), {}};
        line.points.reserve(static_cast<qsizetype>(run.last - run.first + 1));
        for (std::size_t i = run.first; i <= run.last; ++i) {
            const std::optional<int32_t> &value = position ? samples[i].position : samples[i].followingError;
            if (!value)
                continue;
            const double y = *value;
            line.points.append(QPointF(samples[i].time - m_viewEnd, y));
            low = std::min(low, y);
            high = std::max(high, y);
        }
        pane.lines.push_back(std::move(line));
    }
    if (!CBox_autoscale->isChecked())
        return pane;
    if (low > high) {
        low = -1;
        high = 1;
    }
    // A margin, and never a range of nothing: a motor at rest still gets a scale. Round
    // limits that change only when the values leave them: every new range has the chart
    // lay out all its labels again.
    const double margin = std::max((high - low) * 0.08, 5.0);
    const plot::Scale scale = plot::NiceScale(low - margin, high + margin);
    pane.scale = true;
    pane.min = scale.min;
    pane.max = scale.max;
    pane.ticks = scale.ticks;
    return pane;
}

void TFrm_plot::CB_windowChange()
{
    ui::settings::Set("plot/window", CB_window->currentIndex());
    redraw();
}

void TFrm_plot::Btn_pauseClick()
{
    m_paused = !m_paused;
    Btn_pause->setText(m_paused ? "&Resume" : "&Pause");
    Btn_pause->setAccessibleName(m_paused ? "Resume" : "Pause");
    if (!m_paused || isVisible())
        redraw();
}

void TFrm_plot::Btn_clearClick()
{
    m_store.clear();
    redraw();
}

bool TFrm_plot::saveWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile writes beside the target and renames only a complete file onto it:
    // a failed export leaves no half file and an older file of that name untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            *error = file.errorString();
            return false;  // not committed: the temporary file goes with `file`
        }
        done += n;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool TFrm_plot::exportCsv(const QString &path, QString *error)
{
    // What is shown: the samples of the window drawn last, none taken after a pause.
    const std::size_t first = m_store.firstAtOrAfter(shownFrom());
    std::size_t end = first;
    while (end < m_store.samples().size() && m_store.samples()[end].time <= m_viewEnd)
        ++end;
    const std::string csv = plot::SamplesCsv(m_store, first, end);
    return saveWhole(path, QByteArray(csv.data(), static_cast<qsizetype>(csv.size())), error);
}

bool TFrm_plot::exportPng(const QString &path, QString *error)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!Panel_charts->grab().save(&buffer, "PNG")) {
        *error = "the picture could not be made";
        return false;
    }
    return saveWhole(path, png, error);
}

void TFrm_plot::Btn_csvClick()
{
    QString path = ui::FileDialog(this, {ui::FileDialogKind::Save, "Export CSV", "CSV file (*.csv)", "csv"});
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += ".csv";
    QString error;
    if (!exportCsv(path, &error))
        ui::MessageBox(ui::Icon::Error, QString("Cannot write %1:\n%2").arg(path, error), ui::Buttons::Ok);
}

void TFrm_plot::Btn_pngClick()
{
    QString path = ui::FileDialog(this, {ui::FileDialogKind::Save, "Export PNG", "PNG picture (*.png)", "png"});
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += ".png";
    QString error;
    if (!exportPng(path, &error))
        ui::MessageBox(ui::Icon::Error, QString("Cannot write %1:\n%2").arg(path, error), ui::Buttons::Ok);
}
