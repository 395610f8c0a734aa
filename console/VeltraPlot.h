// The position plot: position and following error of the polled axis over time, in
// two panes that share one time axis, with the motion commands sent through the
// command path marked on it. It draws what the position monitor reads anyway and
// sends nothing on the line itself.
#pragma once

#include "console/PlotPanes.h"
#include "core/PositionSamples.h"
#include "ui/MdiChild.h"

#include <QElapsedTimer>
#include <QPointer>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QChartView;
class QWidget;
class TFrm_position;

class TFrm_plot : public ui::MdiChild
{
    Q_OBJECT
public:
    explicit TFrm_plot(QWidget *parent = nullptr);
    ~TFrm_plot() override;

    QWidget *Panel_charts;                 // the two panes, what "Export PNG" saves
    QChartView *Chart_position = nullptr;  // position over time
    QChartView *Chart_lag = nullptr;       // following error over time
    // Both are made, with the chart module, when the plot is first shown; if the module
    // cannot be loaded they stay null and Panel_charts says why.
    QComboBox *CB_window;       // the time window: 30 s, 60 s, 2 min, 10 min
    QCheckBox *CBox_autoscale;  // the value axes follow what is shown
    QPushButton *Btn_pause;     // "Pause" / "Resume"
    QPushButton *Btn_clear;     // forgets every sample and marker
    QPushButton *Btn_csv, *Btn_png;
    QLabel *Lab_state;  // samples shown; paused, or why no samples come in

    // The choices of CB_window, in seconds; the second is the one at start.
    static constexpr std::array<int, 4> WindowSeconds = {30, 60, 120, 600};

    // Takes the monitor's records of one tick and the command path's motion commands,
    // and adds "Position plot" to the monitor's "Options" menu.
    void connectSources(TFrm_position *monitor);

    // A tick's records as the monitor read them (a record that is empty or not a
    // valid one gives no value).
    void addRecords(uint8_t axis, const std::string &tp, const std::string &tf);
    // A motion command sent to the active axis.
    void markCommand(const std::string &command);

    // Shows the plot as a normal child window in front of the others.
    void showPlot();
    // Draws the window ending now (or at the moment of the pause).
    void redraw();
    void placeBesideMonitor();

    const plot::PositionSamples &store() const { return m_store; }
    double now() const;
    // The time range drawn last: [shownFrom(), shownTo()].
    double shownFrom() const { return m_viewEnd - windowSeconds(); }
    double shownTo() const { return m_viewEnd; }
    int windowSeconds() const;
    int segmentsDrawn() const { return m_segmentsDrawn; }
    // Why the monitor sends no samples ("monitor minimized", "monitor stopped", "polls
    // unticked"), or empty while it polls.
    QString idleReason() const;
    // The colour that the lines of `axis` are drawn in.
    static QColor lineColour(uint8_t axis);

    void CB_windowChange();
    void Btn_pauseClick();
    void Btn_clearClick();
    void Btn_csvClick();
    void Btn_pngClick();

    // What is shown, as CSV or as a picture of both panes. Written whole beside the
    // target and only then renamed onto it; false with the reason when that fails.
    bool exportCsv(const QString &path, QString *error);
    bool exportPng(const QString &path, QString *error);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void makePanes();
    plot_panes::Pane paneContent(const std::vector<plot::Segment> &runs, bool position) const;
    bool drawing() const;
    void showState();
    bool saveWhole(const QString &path, const QByteArray &bytes, QString *error);

    plot::PositionSamples m_store;
    QElapsedTimer m_clock;
    std::unique_ptr<plot_panes::Panes> m_panes;
    bool m_panesTried = false;
    QPointer<TFrm_position> m_monitor;
    QAction *m_monitorItem = nullptr;
    double m_viewEnd = 0;
    bool m_paused = false;
    int m_segmentsDrawn = 0;
    std::size_t m_shown = 0;
    // While the plot is shown: its state label follows the monitor even when no
    // samples come in to redraw it.
    QTimer *m_stateTimer;
};

extern TFrm_plot *Frm_plot;
