// What the position plot draws with: two chart panes, position above and following error
// below, over one time axis. They are made with Qt Charts, which with the OpenGL libraries
// it pulls in costs every start-up time and memory; so they live in a module of their own
// (ChartPanes.cpp, built as veltra_charts.so) that the plot loads when it is first shown.
// This header is all the program and the module share: plain Qt types and virtual calls.
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <vector>

class QChartView;
class QWidget;

namespace plot_panes {

// One run of samples of one axis: x is seconds before the end of the window.
struct Line {
    QColor colour;
    QList<QPointF> points;
};

struct Pane {
    std::vector<Line> lines;
    // The value axis is set to [min, max] with `ticks` ticks only when `scale` is true;
    // otherwise it stays where it is (autoscale off).
    bool scale = false;
    double min = 0, max = 0;
    int ticks = 0;
};

// A marked command: a dashed line at `x` (seconds before the end), and its text in the
// upper pane.
struct Mark {
    double x = 0;
    QString text;
};

class Panes
{
public:
    virtual ~Panes() = default;
    virtual QChartView *positionView() const = 0;
    virtual QChartView *lagView() const = 0;
    // Draws a window of `seconds` ending now: the lines, their scales, the marks. Line
    // objects are kept and reused, so many redraws do not make new ones.
    virtual void draw(int seconds, const Pane &position, const Pane &lag, const std::vector<Mark> &marks) = 0;
};

// The module's entry: makes the panes as children of `parent`, laid out in it.
using Factory = Panes *(*)(QWidget *parent);
constexpr const char *ModuleFile = "veltra_charts.so";
constexpr const char *FactoryName = "veltra_make_plot_panes";

}  // namespace plot_panes
