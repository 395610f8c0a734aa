// The main window: frame of the three child windows, tool bar, menu and one status
// row per axis 1..4.
#pragma once

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>

class QAction;
class QFrame;
class QLabel;
class QMdiArea;
class QMenu;
class QPushButton;

namespace ui {
class StatusRow;
}

class TFrm_main : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFrm_main(QWidget *parent = nullptr);
    ~TFrm_main() override;

    QMdiArea *mdiArea() const { return m_mdi; }
    // The status row of axis 1..4.
    ui::StatusRow *statusRow(int axis) const;

    QFrame *Panel1;  // tool bar
    QPushButton *Btn_editor, *Btn_macro, *Btn_ponline, *Btn_status, *Btn_file, *Btn_macStop, *Btn_refall, *Btn_help,
        *Btn_update, *Btn_close;
    QFrame *Panel_note;  // "searching axes" note, shown only while the axis search runs
    QLabel *Label1;
    ui::StatusRow *StatusBar1, *StatusBar2, *StatusBar3, *StatusBar4;

    QMenu *File1, *Communication1, *Initialization1, *Options1, *mm_Windows;
    QAction *mm_new, *mm_fileopen, *mm_fileclose, *mm_init, *mm_close, *FindAxes1, *Settodefault1, *Makeitpermanent1,
        *xx1;

    void Btn_editorClick();
    void Btn_macroClick();
    void Btn_ponlineClick();
    void Btn_fileClick();
    void Btn_helpClick();
    void Btn_updateClick();
    void Btn_closeClick();
    void Btn_macStopClick();
    void mm_initClick();
    void mm_closeClick();
    void mm_searchAxes();

    // Shows the status rows of the connected axes among 1..4 and hides the others.
    void showConnectedStatusRows();
    // The end of START's search and of the axis search: in network mode the lowest axis
    // found becomes active through the editor's selector, the selectors follow
    // NetworkMode, the position monitor's poll starts and the caption becomes `caption`.
    void FinishSearch(const QString &caption);
    void Settodefault1Click();
    void Makeitpermanent1Click();
    void mm_WindowsClick();

    // What the main window needs of the start screen, which sits above it (the start
    // screen hands over to the main window); installed at start-up.
    struct StartScreen {
        std::function<void()> show;          // shows it again
        std::function<void()> raiseIfShown;  // brings it to the front when it is visible
        std::function<uint8_t()> port;       // the port it would open
    };
    StartScreen startScreen;

    static const QColor ToolBarColour;
    static const QColor ToolBarBusyColour;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormPaint();
    void setToolBarColour(const QColor &colour);
    void fillWindowMenu();
    void showChild(QWidget *child, int left, int top);

    QMdiArea *m_mdi;
};

extern TFrm_main *Frm_main;

// The progress label of a probe loop: "found Veltra at: n" or "searching device # n".
QString ProbeProgressText(int n, bool answered);
