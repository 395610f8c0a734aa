// The position plot's two chart panes (see PlotPanes.h), built into the veltra_charts
// module. Everything here is drawing: what to draw is decided by the plot window.
#include "console/PlotPanes.h"
#include "core/PlotSimplify.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QPainter>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <functional>

namespace plot_panes {
namespace {

// The dark theme's colour, without its gradient.
const QColor PlotGround(0x2e, 0x30, 0x3a);

// A chart pane that draws the marked commands over its plot area: a dashed line at
// each command's time and, in the upper pane, the command's text beside it.
class MarkedView : public QChartView
{
public:
    MarkedView(const std::vector<Mark> *marks, bool labels) : QChartView(new QChart), m_marks(marks), m_labels(labels)
    {}

    // Called once the chart has taken the view's new size.
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QChartView::resizeEvent(event);
        if (resized)
            resized();
    }

    void drawForeground(QPainter *painter, const QRectF &rect) override
    {
        QChartView::drawForeground(painter, rect);
        const QRectF area = chart()->plotArea();
        painter->save();
        painter->setClipRect(area.adjusted(0, 0, 1, 1));
        QFont f = painter->font();
        f.setPointSizeF(8);
        painter->setFont(f);
        int row = 0;
        for (const Mark &m : *m_marks) {
            const double x = chart()->mapToPosition(QPointF(m.x, 0)).x();
            painter->setPen(QPen(QColor(0xFFE060), 1, Qt::DashLine));
            painter->drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
            if (m_labels) {
                // Three rows of labels, so that commands sent close together stay legible.
                painter->setPen(QColor(0xFFE060));
                // Right of the line, or left of it where the line is near the right edge.
                const double width = painter->fontMetrics().horizontalAdvance(m.text);
                const double left = x + 3 + width > area.right() ? x - 3 - width : x + 3;
                painter->drawText(QPointF(left, area.top() + 12 + 12 * (row++ % 3)), m.text);
            }
        }
        painter->restore();
    }

private:
    const std::vector<Mark> *m_marks;
    bool m_labels;
};

class ChartPanes final : public Panes
{
public:
    explicit ChartPanes(QWidget *parent)
    {
        auto *layout = new QVBoxLayout(parent);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_position.view = new MarkedView(&m_marks, true);
        m_lag.view = new MarkedView(&m_marks, false);
        setUp(m_position, "Position [c]", false);
        setUp(m_lag, "Following error [c]", true);
        m_position.view->setObjectName("Chart_position");
        m_position.view->setAccessibleName("Position over time");
        m_lag.view->setObjectName("Chart_lag");
        m_lag.view->setAccessibleName("Following error over time");
        layout->addWidget(m_position.view, 1);
        layout->addWidget(m_lag.view, 1);
        // Shown and laid out at once (a child added to a shown widget is shown only later),
        // so that the first drawing measures the panes at their size.
        m_position.view->show();
        m_lag.view->show();
        layout->activate();
        // The lines are thinned for the pixels they cover (see drawPane): a pane that grows
        // draws them again for its new size.
        for (View *pane : {&m_position, &m_lag})
            pane->view->resized = [this, pane] {
                if (m_seconds > 0) {
                    drawPane(*pane, m_seconds, pane->content);
                    alignPanes();
                }
            };
    }

    QChartView *positionView() const override { return m_position.view; }
    QChartView *lagView() const override { return m_lag.view; }

    void draw(int seconds, const Pane &position, const Pane &lag, const std::vector<Mark> &marks) override
    {
        // A mark that comes or goes is drawn at once, labels and all. Marks that only move
        // with time are drawn again with the plot area below.
        const bool marksChanged = !std::equal(marks.begin(), marks.end(), m_marks.begin(), m_marks.end(),
                                              [](const Mark &a, const Mark &b) { return a.text == b.text; });
        m_marks = marks;
        m_seconds = seconds;
        m_position.content = position;
        m_lag.content = lag;
        drawPane(m_position, seconds, position);
        drawPane(m_lag, seconds, lag);
        alignPanes();
        for (const View *pane : {&m_position, &m_lag}) {
            if (marksChanged)
                pane->view->viewport()->update();
            else
                updatePlotArea(pane->view);
        }
    }

private:
    struct View {
        MarkedView *view = nullptr;
        QValueAxis *x = nullptr;
        QValueAxis *y = nullptr;
        std::vector<QLineSeries *> lines;  // reused from one redraw to the next
        Pane content;                      // what was drawn last, for a new size
    };

    static void setUp(View &pane, const QString &title, bool timeLabels)
    {
        QChart *chart = pane.view->chart();
        // Dark, so that the pale axis colours of the position monitor show.
        chart->setTheme(QChart::ChartThemeDark);
        chart->legend()->hide();
        chart->setAnimationOptions(QChart::NoAnimation);
        chart->setMargins(QMargins(4, 2, 4, 2));
        chart->setBackgroundRoundness(0);
        // A plain ground, and a view that paints all of it: the window, the window area and
        // the frame below need not be painted again under the chart at every sample.
        chart->setBackgroundBrush(PlotGround);
        pane.view->setBackgroundBrush(PlotGround);
        pane.view->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        pane.view->setFrameShape(QFrame::NoFrame);
        // The lines move under the whole plot area at every sample, and the axes, their
        // labels and titles around it stay: one rectangle around what changed is repainted
        // (draw() adds the plot area, where the marks move with time). Repainting the
        // labels, each laid out and drawn as a text document, cost more than the lines.
        pane.view->setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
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
        // Grid and axis lines of one pixel drawn with a hairline pen: the same pixels, but
        // the view then finds each line's extent from its two ends, where a pen of width 1
        // has every line outlined at each repaint (about a tenth of what drawing a sample cost).
        for (QValueAxis *axis : {pane.x, pane.y}) {
            for (auto [get, set] : {std::pair{&QValueAxis::gridLinePen, &QValueAxis::setGridLinePen},
                                    std::pair{&QValueAxis::minorGridLinePen, &QValueAxis::setMinorGridLinePen},
                                    std::pair{&QValueAxis::linePen, &QValueAxis::setLinePen}}) {
                QPen pen = (axis->*get)();
                if (pen.widthF() == 1) {
                    pen.setWidthF(0);
                    (axis->*set)(pen);
                }
            }
        }
        pane.view->setRenderHint(QPainter::Antialiasing, false);
        pane.view->setMinimumHeight(140);
    }

    static void drawPane(View &pane, int seconds, const Pane &content)
    {
        // The time axis reads seconds before the newest sample and stays put; the lines move
        // under it. A fixed axis is not laid out again at every sample.
        if (pane.x->min() != -seconds || pane.x->max() != 0)
            pane.x->setRange(-seconds, 0);
        // Every new range has the chart lay out all its labels again, which costs more
        // than drawing the lines: the axis is set only when its limits change.
        if (content.scale &&
            (pane.y->min() != content.min || pane.y->max() != content.max || pane.y->tickCount() != content.ticks)) {
            pane.y->setRange(content.min, content.max);
            pane.y->setTickCount(content.ticks);
        }
        // Pixels per second and per count, to thin each line to what its pixels show.
        const QRectF area = pane.view->chart()->plotArea();
        const double perSecond = area.width() / seconds;
        const double perCount = pane.y->max() > pane.y->min() ? area.height() / (pane.y->max() - pane.y->min()) : 0;
        for (std::size_t k = 0; k < content.lines.size(); ++k) {
            if (k == pane.lines.size()) {
                auto *line = new QLineSeries;
                pane.view->chart()->addSeries(line);
                line->attachAxis(pane.x);
                line->attachAxis(pane.y);
                pane.lines.push_back(line);
            }
            QLineSeries *line = pane.lines[k];
            // A new pen makes the chart render the series afresh: set it only when the
            // axis, and so the colour, changed.
            const QColor &colour = content.lines[k].colour;
            if (line->pen().color() != colour || line->pen().widthF() != 2) {
                QPen pen(colour);
                pen.setWidthF(2);
                line->setPen(pen);
            }
            line->replace(thinned(content.lines[k].points, perSecond, perCount));
        }
        for (std::size_t k = content.lines.size(); k < pane.lines.size(); ++k)
            pane.lines[k]->clear();
    }

    // The points of a line that stay within a quarter of a pixel of it: a chart lays out
    // and paints every segment it is given, and samples of a motor at rest or at constant
    // speed lie on one straight segment. Unthinned while the pane has no size yet.
    static QList<QPointF> thinned(const QList<QPointF> &points, double perSecond, double perCount)
    {
        if (!(perSecond > 0 && perCount > 0) || points.size() <= 2)
            return points;
        std::vector<plot::Pixel> pixels;
        pixels.reserve(static_cast<std::size_t>(points.size()));
        for (const QPointF &p : points)
            pixels.push_back({p.x() * perSecond, p.y() * perCount});
        const std::vector<std::size_t> kept = plot::KeptPoints(pixels, 0.25);
        QList<QPointF> out;
        out.reserve(static_cast<qsizetype>(kept.size()));
        for (std::size_t i : kept)
            out.append(points[static_cast<qsizetype>(i)]);
        return out;
    }

    // The plot area with its edges: the lines, the marks and their labels. (A chart's
    // lines report only the rectangle they cover; a mark spans the area's whole height.)
    static void updatePlotArea(QChartView *view)
    {
        const QRect area = view->mapFromScene(view->chart()->plotArea()).boundingRect();
        view->viewport()->update(area.adjusted(-2, -2, 2, 2));
    }

    void alignPanes()
    {
        // One time axis for both panes: the plot areas start and end at the same x, whatever
        // room each pane's labels take (the lower pane's time labels reach past its right
        // end).
        QChart *a = m_position.view->chart(), *b = m_lag.view->chart();
        // A chart lays out new labels only when its layout next runs: run it now, so that
        // the room the labels take is what is measured.
        for (QChart *c : {a, b})
            if (QGraphicsLayout *layout = c->layout())
                layout->activate();
        const auto leftRoom = [](QChart *c) { return c->plotArea().left() - c->margins().left(); };
        const auto rightRoom = [](QChart *c) {
            return c->size().width() - c->margins().right() - c->plotArea().right();
        };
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

    View m_position, m_lag;
    std::vector<Mark> m_marks;
    int m_seconds = 0;
};

}  // namespace
}  // namespace plot_panes

extern "C" __attribute__((visibility("default"))) plot_panes::Panes *veltra_make_plot_panes(QWidget *parent)
{
    return new plot_panes::ChartPanes(parent);
}
