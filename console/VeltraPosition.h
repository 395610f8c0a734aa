// The position monitor: position and following error of the active controller.
#pragma once

#include "ui/MdiChild.h"

#include <QColor>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QAction;
class QTimer;

class TFrm_position : public ui::MdiChild
{
    Q_OBJECT
public:
    explicit TFrm_position(QWidget *parent = nullptr);

    QGroupBox *GroupBox1;  // takes the active axis's colour in network mode
    QLabel *Label1, *Lab_pos1;
    QCheckBox *CBox_p1;  // the position poll is on while ticked
    QLabel *Label2, *Lab_pos2;
    QCheckBox *CBox_p2;   // the following-error poll is on while ticked
    QLabel *Lab_axis;     // active axis (network mode)
    QLabel *Lab_counter;  // heartbeat square
    QLabel *Lab_info;     // "busy", "ok", "TP read error", ...
    QTimer *Timer1;       // the 250 ms poll; polls only while the window is not minimized
    // Merged into the frame's menu bar while the monitor is the active child. No item
    // has an action: the poll interval stays 250 ms.
    QMenu *mm_options, *mm_updateRate;
    QAction *Option_a, *N250, *N300;

    // Colours of axes 1..16 (index 0 unused) and the heartbeat's other colour.
    static const std::array<QColor, 17> AxisColor;
    static const QColor BlinkGrey;

    // The value field of a 16-byte record (characters 3 to 13) with the zeros after
    // the sign blanked up to the first other character; the last digit always stays.
    static std::string ValueField(const std::string &record);

    uint8_t ShownAxis() const { return m_shownAxis; }
    int BlinkState() const { return m_blink; }

    void Timer1Timer();
    void FormActivate();
    // The poll's timer, for the windows that start the poll after a search and stop it
    // before the port closes.
    void startPoll();
    void stopPoll();
    // Whether the poll's timer runs (it skips its ticks while the window is minimized).
    bool isPolling() const;
    // Whether a record is ticked to be polled: the position or the following error.
    bool pollsARecord() const;
    // Adds an item to the monitor's "Options" menu.
    QAction *addOptionsItem(const QString &text);

    // Told at the end of a tick that read a well-framed record: the axis polled and the
    // tick's "TP" and "TF" records (empty when not read). The position plot draws from
    // these, so that it costs no byte on the line.
    std::function<void(uint8_t axis, const std::string &tp, const std::string &tf)> RecordsRead;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setColour(QWidget *widget, const QColor &colour);
    void mergeMenus(bool active);

    uint8_t m_shownAxis = 255;
    int m_blink = 0;
    // Set when a record could not be read whole and in its frame: the rest of it may
    // still have been on its way when the queue was discarded, so the next tick starts
    // from an empty queue rather than read that rest as the front of its record.
    bool m_resync = false;
    bool m_placed = false;
    bool m_merged = false;
};

extern TFrm_position *Frm_position;
