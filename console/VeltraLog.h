// The line log window: the bytes both ways on the open line, as the line log
// (core/LineLog.h) keeps them, with pause, clear, a filter by direction, a hex view,
// saving as text and logging to a file.
#pragma once

#include <QWidget>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace linelog {
class LineLog;
}
namespace ui {
class ValueLabel;
}

class TFrm_log : public QWidget
{
    Q_OBJECT
public:
    explicit TFrm_log(linelog::LineLog &log, QWidget *parent = nullptr);

    QPlainTextEdit *Memo_log;  // one line per entry
    QComboBox *CB_direction;   // "Both directions", "Sent only", "Received only"
    QCheckBox *CBox_hex;       // the bytes in hex instead of named
    QPushButton *Btn_pause;    // checkable: the view stands still, the log goes on
    QPushButton *Btn_clear;
    QPushButton *Btn_save;  // the lines shown, to a text file
    QCheckBox *CBox_file;   // "Log to file": every line to a file as it comes (ticked by a click or a screen reader)
    ui::ValueLabel *Lab_count;  // how many lines are shown
    ui::ValueLabel *Lab_file;   // the file being written, or "off" (with why, after a failed write)
    QPushButton *Btn_close;     // hides the window, as Escape does
    QTimer *Timer1;             // brings the view and the file up to date, every RefreshMs

    // How often the view and the file are brought up to date. Each refresh that brings
    // lines costs the view about 1.5 ms (layout and a repaint of the text); every 2 s keeps
    // an open window under 0.1 % of a core while the monitor polls. Lines reach a log
    // file as they end, between refreshes too.
    static constexpr int RefreshMs = 2000;

    void Btn_clearClick();
    void Btn_saveClick();
    // The box ticked (by a click, a key or a screen reader's toggle): asks for the file, and
    // for one that exists whether to append to it or replace it; unticked: stops logging.
    void CBox_fileClick();
    // Brings the view (unless paused) and the log file up to date; a write to the log
    // file that failed is said in a box and in the file label.
    void Timer1Timer();
    // Starts logging to `path` (as --log does: appended to it, or `replace`d), showing it;
    // false when it cannot be written. The next "Log to file" chooser opens at that file.
    bool startFile(const QString &path, bool replace = false);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Shows the kept entries again from the start, with the filter and view as they are now.
    void rebuild();
    void appendFinal();
    bool wanted(uint64_t n) const;
    void updateTimer();
    void showFileState();

    linelog::LineLog &m_log;
    uint64_t m_shown = 0;         // the entries before this one have been looked at for the view
    unsigned m_failuresSaid = 0;  // the log's file failures already told
    int m_lines = 0;
    QString m_lastFile;  // where the chooser opens: the last file logged to (remembered)
};

extern TFrm_log *Frm_log;
