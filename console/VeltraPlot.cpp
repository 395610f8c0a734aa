#include "console/VeltraPlot.h"

#include "console/VeltraPosition.h"
#include "core/PlotScale.h"
#include "link/PositionRecord.h"
#include "link/SharedState.h"
#include "link/Translator.h"
#include "ui/Dialogs.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMdiArea>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

TFrm_plot *Frm_plot = nullptr;

namespace {

// More runs than this in one window (a poll stopped and started again very often) are
// drawn from the newest on; the line objects are kept for reuse, so this bounds them.
constexpr std::size_t MostRuns = 64;

QString fromLine(const std::string &text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<int32_t> recordValue(std::string record)
{
    // A "TF" record has the frame of a "TP" record with 'F' in front.
    if (record.empty())
        return std::nullopt;
    record[0] = 'P';
    return ParsePositionRecord(record);
}

// A chart pane that draws the marked commands over its plot area: a dashed line at
// each command's time and, in the upper pane, the command's text beside it.
class MarkedView : public QChartView
{
public:
    MarkedView(QChart *chart, const TFrm_plot *plot, bool labels) : QChartView(chart), m_plot(plot), m_labels(labels) {}

protected:
    void drawForeground(QPainter *painter, const QRectF &rect) override
    {
        QChartView::drawForeground(painter, rect);
        const QRectF area = chart()->plotArea();
        const plot::Ring<plot::Marker> &marks = m_plot->store().markers();
        const double from = m_plot->shownFrom(), to = m_plot->shownTo();
        painter->save();
        painter->setClipRect(area.adjusted(0, 0, 1, 1));
        QFont f = painter->font();
        f.setPointSizeF(8);
        painter->setFont(f);
        int row = 0;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            const plot::Marker &m = marks[i];
            if (m.time < from || m.time > to)
                continue;
            const double x = chart()->mapToPosition(QPointF(m.time - to, 0)).x();
            painter->setPen(QPen(QColor(0xFFE060), 1, Qt::DashLine));
            painter->drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
            if (m_labels) {
                // Three rows of labels, so that commands sent close together stay legible.
                painter->setPen(QColor(0xFFE060));
                // Right of the line, or left of it where the line is near the right edge.
                const QString text = fromLine(m.text);
                const double width = painter->fontMetrics().horizontalAdvance(text);
                const double left = x + 3 + width > area.right() ? x - 3 - width : x + 3;
                painter->drawText(QPointF(left, area.top() + 12 + 12 * (row++ % 3)), text);
            }
        }
        painter->restore();
    }

private:
    const TFrm_plot *m_plot;
    bool m_labels;
};

QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    QString plain = caption;
    b->setAccessibleName(plain.remove('&').remove("...").trimmed());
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
    CB_window->setCurrentIndex(1);
    windowLabel->setBuddy(CB_window);
    CBox_autoscale = new QCheckBox("&Autoscale", body);
    CBox_autoscale->setObjectName("CBox_autoscale");
    CBox_autoscale->setAccessibleName("Autoscale");
    CBox_autoscale->setChecked(true);
    Btn_pause = button("Btn_pause", "&Pause", body);
    Btn_clear = button("Btn_clear", "C&lear", body);
    Btn_csv = button("Btn_csv", "Export &CSV...", body);
    Btn_png = button("Btn_png", "Export P&NG...", body);
    Lab_state = new QLabel(body);
    Lab_state->setObjectName("Lab_state");
    Lab_state->setAccessibleName("Plot state");
    // Its text changes with every sample. At a fixed size that change stays inside the
    // label; a label that could grow would have the window laid out again, and the whole
    // window area repainted, four times a second.
    Lab_state->setFixedSize(Lab_state->fontMetrics().size(0, "00000 samples, paused") + QSize(8, 4));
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
    auto *panes = new QVBoxLayout(Panel_charts);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(0);
    m_position.view = new MarkedView(new QChart, this, true);
    m_lag.view = new MarkedView(new QChart, this, false);
    setUpPane(m_position, "Position [c]", false);
    setUpPane(m_lag, "Following error [c]", true);
    Chart_position = m_position.view;
    Chart_position->setObjectName("Chart_position");
    Chart_position->setAccessibleName("Position over time");
    Chart_lag = m_lag.view;
    Chart_lag->setObjectName("Chart_lag");
    Chart_lag->setAccessibleName("Following error over time");
    panes->addWidget(Chart_position, 1);
    panes->addWidget(Chart_lag, 1);
    v->addWidget(Panel_charts, 1);
    setWidget(body);
    resize(760, 520);

    connect(CB_window, &QComboBox::currentIndexChanged, this, &TFrm_plot::CB_windowChange);
    connect(CBox_autoscale, &QCheckBox::toggled, this, &TFrm_plot::redraw);
    connect(Btn_pause, &QPushButton::clicked, this, &TFrm_plot::Btn_pauseClick);
    connect(Btn_clear, &QPushButton::clicked, this, &TFrm_plot::Btn_clearClick);
    connect(Btn_csv, &QPushButton::clicked, this, &TFrm_plot::Btn_csvClick);
    connect(Btn_png, &QPushButton::clicked, this, &TFrm_plot::Btn_pngClick);
    redraw();
}

TFrm_plot::~TFrm_plot()
{
    SetMotionSentHook({});
    if (m_monitor)
        m_monitor->RecordsRead = nullptr;
}

namespace {
// The dark theme's colour, without its gradient.
const QColor PlotGround(0x2e, 0x30, 0x3a);
}  // namespace

void TFrm_plot::setUpPane(Pane &pane, const QString &title, bool timeLabels)
{
    QChart *chart = pane.view->chart();
    // Dark, so that the pale axis colours of the position monitor show.
    chart->setTheme(QChart::ChartThemeDark);
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 2, 4, 2));
    chart->setBackgroundRoundness(0);
    // A plain ground, and a view that paints all of it: the window, the window area and the
    // frame below need not be painted again under the chart at every sample.
    chart->setBackgroundBrush(PlotGround);
    pane.view->setBackgroundBrush(PlotGround);
    pane.view->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    pane.view->setFrameShape(QFrame::NoFrame);
    // The lines move under the whole plot area at every sample: repainting the view in one
    // piece costs less than finding the parts that changed.
    pane.view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    pane.view->setOptimizationFlags(QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing);
    pane.x = new QValueAxis;
    pane.x->setLabelFormat("%.0f");
    pane.x->setLabelsVisible(timeLabels);
    if (timeLabels)
        pane.x->setTitleText("seconds before now");
    pane.y = new QValueAxis;
    pane.y->setTitleText(title);
    pane.y->setLabelFormat("%.0f");
    chart->addAxis(pane.x, Qt::AlignBottom);
    chart->addAxis(pane.y, Qt::AlignLeft);
    pane.view->setRenderHint(QPainter::Antialiasing, false);
    pane.view->setMinimumHeight(140);
}

void TFrm_plot::connectSources(TFrm_position *monitor)
{
    m_monitor = monitor;
    monitor->RecordsRead = [this](uint8_t axis, const std::string &tp, const std::string &tf) {
        addRecords(axis, tp, tf);
    };
    SetMotionSentHook([this](const std::string &command) { markCommand(command); });
    m_monitorItem = monitor->mm_options->addAction("Position &plot");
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
    m_store.add(plot::Sample{now(), axis, recordValue(tp), recordValue(tf)});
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

void TFrm_plot::showEvent(QShowEvent *event)
{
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
    // Beside the position monitor, or below it, rather than over it: the operator reads
    // both, and a plot lying over the monitor is drawn again at each of its updates.
    QMdiArea *area = mdiArea();
    if (!area || !Frm_position || !Frm_position->isVisible() || Frm_position->isMinimized())
        return;
    const QRect monitor = Frm_position->geometry();
    const QSize room = area->viewport()->size();
    QPoint at(monitor.right() + 4, monitor.top());
    if (at.x() + width() > room.width())
        at = QPoint(std::clamp(monitor.left(), 0, std::max(0, room.width() - width())), monitor.bottom() + 4);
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
    drawPane(m_position, runs, true);
    drawPane(m_lag, runs, false);
    alignPanes();
    m_segmentsDrawn = static_cast<int>(runs.size());

    std::size_t shown = 0;
    for (const plot::Segment &r : runs)
        shown += r.last - r.first + 1;
    Lab_state->setText(QString("%1 samples%2").arg(shown).arg(m_paused ? ", paused" : ""));
}

void TFrm_plot::drawPane(Pane &pane, const std::vector<plot::Segment> &runs, bool position)
{
    // The time axis reads seconds before the newest sample and stays put; the lines move
    // under it. A fixed axis is not laid out again at every sample.
    if (pane.x->min() != -windowSeconds() || pane.x->max() != 0)
        pane.x->setRange(-windowSeconds(), 0);
    double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
    const plot::Ring<plot::Sample> &samples = m_store.samples();
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (k == pane.lines.size()) {
            auto *line = new QLineSeries;
            pane.view->chart()->addSeries(line);
            line->attachAxis(pane.x);
            line->attachAxis(pane.y);
            pane.lines.push_back(line);
        }
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(runs[k].last - runs[k].first + 1));
        for (std::size_t i = runs[k].first; i <= runs[k].last; ++i) {
            const std::optional<int32_t> &value = position ? samples[i].position : samples[i].followingError;
            if (!value)
                continue;
            const double y = *value;
            points.append(QPointF(samples[i].time - m_viewEnd, y));
            low = std::min(low, y);
            high = std::max(high, y);
        }
        QLineSeries *line = pane.lines[k];
        // A new pen makes the chart render the series afresh: set it only when the axis changed.
        const QColor colour = lineColour(runs[k].axis);
        if (line->pen().color() != colour || line->pen().widthF() != 2) {
            QPen pen(colour);
            pen.setWidthF(2);
            line->setPen(pen);
        }
        line->replace(points);
    }
    for (std::size_t k = runs.size(); k < pane.lines.size(); ++k)
        pane.lines[k]->clear();

    if (!CBox_autoscale->isChecked())
        return;
    if (low > high) {
        low = -1;
        high = 1;
    }
    // A margin, and never a range of nothing: a motor at rest still gets a scale. The
    // axis is set only when its round limits change: every new range has the chart lay
    // out all its labels again, which costs more than drawing the lines.
    const double margin = std::max((high - low) * 0.08, 5.0);
    const plot::Scale scale = plot::NiceScale(low - margin, high + margin);
    if (pane.y->min() != scale.min || pane.y->max() != scale.max || pane.y->tickCount() != scale.ticks) {
        pane.y->setRange(scale.min, scale.max);
        pane.y->setTickCount(scale.ticks);
    }
}

void TFrm_plot::alignPanes()
{
    // One time axis for both panes: the plot areas start and end at the same x, whatever
    // room each pane's labels take (the lower pane's time labels reach past its right end).
    QChart *a = Chart_position->chart(), *b = Chart_lag->chart();
    // A chart lays out new labels only when its layout next runs: run it now, so that the
    // room the labels take is what is measured.
    for (QChart *c : {a, b})
        if (QGraphicsLayout *layout = c->layout())
            layout->activate();
    const auto leftRoom = [](QChart *c) { return c->plotArea().left() - c->margins().left(); };
    const auto rightRoom = [](QChart *c) { return c->size().width() - c->margins().right() - c->plotArea().right(); };
    const double left = std::max(leftRoom(a), leftRoom(b));
    const double right = std::max(rightRoom(a), rightRoom(b));
    for (QChart *c : {a, b}) {
        QMargins m = c->margins();
        m.setLeft(4 + static_cast<int>(std::lround(left - leftRoom(c))));
        m.setRight(4 + static_cast<int>(std::lround(right - rightRoom(c))));
        if (m != c->margins())
            c->setMargins(m);
    }
}

void TFrm_plot::CB_windowChange()
{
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
