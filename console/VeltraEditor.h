// The command editor: the operator's terminal to the active controller.
#pragma once

#include "core/CommandHistory.h"
#include "ui/MdiChild.h"

#include <cstdint>
#include <map>
#include <string>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace ui {
class ClickPanel;
class RadioGroup;
class StatusRow;
}  // namespace ui

class TFrm_editor : public ui::MdiChild
{
    Q_OBJECT
public:
    explicit TFrm_editor(QWidget *parent = nullptr);

    // The report pane keeps this many last lines: a chatty controller in "Straight"
    // mode would otherwise grow it, and what each new line costs, without end.
    static constexpr int ReportLineLimit = 5000;

    ui::ClickPanel *Panel3;    // axis caption bar with the top tool bar: a blank and the active axis
    QPlainTextEdit *Memo_rep;  // report pane: the last ReportLineLimit lines; added at the end or all cleared
    QLabel *Lab_cmd3, *Lab_cmd2, *Lab_cmd1;                  // the three history entries above the command line
    QLineEdit *Edit_cmd;                                     // command line
    QLabel *Lab_cmdcnt;                                      // history slot number, 0 before the first store
    QPushButton *Btn_rep3, *Btn_rep2, *But_rep1, *Btn_rep0;  // "<": repeat that line (Tag 3..0)
    QPushButton *Btn_clearRep, *Btn_clearline;
    QCheckBox *CB_verifyecho, *CB_eof;  // read by nothing
    QFrame *Panel2;                     // bottom tool bar
    // Tool buttons, all on Btn_toolsClick with their Tag.
    QPushButton *Btn_1, *Btn_2, *Btn_3, *Btn_4, *Btn_5, *Btn_6, *Btn_7, *Btn_8, *Btn_9, *Btn_10;
    QPushButton *Btn_L3, *Btn_L2, *Btn_L1, *Btn_1gh, *Btn_R1, *Btn_R2, *Btn_R3, *Btn_stop, *Button6, *Button7;
    QPushButton *Btn_31, *Btn_32, *Btn_33, *Btn_34, *Btn_35, *Btn_36, *Btn_37, *Btn_38;
    ui::RadioGroup *RG_axis;  // item k-1 stands for axis k
    ui::RadioGroup *RG_mode;  // "Protected" / "Straight"
    QLabel *Lab_sv, *Lab_sa;
    QSlider *TrackBar1;  // velocity: SV (position + 1) * 10000
    QSlider *TrackBar2;  // acceleration: SA (position + 1) * 150000
    ui::StatusRow *StatusBar1;
    QTimer *Timer1;  // receive timer of "Straight" mode

    // The history ring, its current slot and the browsing flag.
    const CommandHistory &history() const { return m_history; }
    // Receive ticks that ran.
    uint32_t EditorTickCount() const { return m_tickCount; }
    // The Tag of a tool or repeat button.
    static int Tag(const QPushButton *button);

    // Adds one line at the end of the report pane.
    void addReport(const QString &line);
    // Adds one line and paints the report pane at once: the command path reports while
    // it holds the program.
    void addReportNow(const QString &line);

    // The other windows and the command path reach the editor through these, not
    // through its controls.
    // The axis caption bar's text.
    void setAxisCaption(const QString &caption);
    // The axis the selector shows, 1..16, or 0 when it shows none.
    int shownAxis() const;
    // Shows `axis` (1..16; 0 for none) in the selector as if chosen there: the selector's
    // handler addresses it.
    void showAxis(int axis);
    // The selector takes a choice (network mode) or not.
    void setAxisChoiceEnabled(bool enabled);
    // The keyboard goes to the command line.
    void focusCommandLine();
    // "Straight" mode's receive tick stops (the port is closing).
    void stopReceiving();
    // The STOP button (the tool bar's or the jog bar's) that `w` is or lies in, or none.
    QPushButton *stopButtonAt(const QWidget *w) const;

    void Edit_cmdKeyDown(int key);
    void Btn_repeatClick(int tag);
    void Btn_toolsClick(int tag);
    void Btn_clearRepClick();
    void Btn_clearlineClick();
    void CB_verifyechoClick();
    void CB_eofClick();
    // Steps to the next connected axis (network mode only); the macro manager's
    // "Next" runs it too.
    void Panel3Click();
    void RG_axisClick();
    void RG_modeClick();
    void TrackBar1Change();
    void TrackBar2Change();
    void Timer1Timer();
    void FormCreate();

    // Shows the bytes of one receive tick as report lines.
    void ShowReceivedText(const std::string &bytes);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPushButton *toolButton(const char *name, const QString &caption, const QString &tip, int tag, QWidget *parent);
    QPushButton *repeatButton(const char *name, int tag, const QString &line, QWidget *parent);
    // Sends a text from the command line or a repeat button in the current mode;
    // `prefix` leads the translator's result text in the report pane.
    void sendCommand(const std::string &command, const QString &prefix);
    // Refuses the command line for the character at `off`, which has no byte on the line.
    void refuseLine(qsizetype off);
    void showHistoryAfterStore();
    void showHistoryWhileBrowsing();
    void nameRepeatButtons();

    CommandHistory m_history;
    uint32_t m_tickCount = 0;
};

extern TFrm_editor *Frm_editor;
