// The macro file manager: moves whole macro sets between controllers and macro files.
// It reads the addressed controller's macros ("Read Veltra"), saves them as a macro
// file, opens a macro file and copies it into the addressed controller. A top-level
// window that stays on top of the program's other windows; closing it only hides it.
#pragma once

#include "core/MacroFile.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <cstdint>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableWidget;

namespace ui {
class RadioGroup;
}
namespace exchange {
struct CopyEvents;
struct Listing;
struct ListingEvent;
}  // namespace exchange

class TFrm_file : public QWidget
{
    Q_OBJECT
public:
    explicit TFrm_file(QWidget *parent = nullptr);
    ~TFrm_file() override;

    QMenuBar *MainMenu1;
    QAction *CLOSE1;
    QMenu *mm_recent;  // the macro files opened or saved last, newest first

    // How many recent files the menu keeps.
    static constexpr int RecentCount = 6;
    // Opens the macro file at `path` as "Open File" does once a file is chosen.
    void openFile(const QString &path);
    QPushButton *Btn_openfile;
    QLabel *Lab_filename;
    QPlainTextEdit *Memo_file;
    QPushButton *Btn_copy;
    QLabel *Panel2;  // "Copy data", over the copy button while a copy runs
    ui::RadioGroup *RG_options;
    ui::RadioGroup *RG_address;  // controller selection, enabled only in network mode
    QProgressBar *ProgressBar1;
    QLabel *Label2;
    QPlainTextEdit *Memo_veltra;
    QFrame *Panel1;  // red while Read Veltra runs
    QPushButton *Btn_readveltra;
    QPushButton *Btn_save;
    QPushButton *Btn_close;
    QStatusBar *StatusBar1;
    QCheckBox *CBox_verify;    // "Verify after copy": read the controller back and compare
    QPushButton *Btn_compare;  // shows the file's macros beside the controller's
    QWidget *Frm_compare;      // the comparison, a window of its own beside this one
    QTableWidget *Grid_compare;
    QLabel *Lab_compare;            // the count of each kind of slot, or what to do first
    QPushButton *Btn_compareClose;  // closes the comparison (Esc too)

    macro::Table ControllerMacros;  // read by Read Veltra, saved by Save as
    uint8_t ListingAxis = 0;        // the axis whose macros ControllerMacros holds; 0: none read
    macro::Table FileMacros;        // read by Open File, sent by the copy

    bool copying() const { return m_copying; }

    // The controller selection takes a choice only in network mode.
    void setAddressChoiceEnabled(bool enabled);
    // The windows that never touch the line: they stay usable while a copy holds the
    // operator's input away from the others. Given by whoever makes the windows.
    void leaveUsableDuringCopy(const QList<QWidget *> &windows);

    void Btn_readveltraClick();
    void Btn_saveClick();
    void Btn_openfileClick();
    void Btn_copyClick();
    void RG_addressClick();
    void Btn_closeClick();
    void CLOSE1Click();
    void Btn_compareClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class InputHold;
    void setReading(bool reading);
    // While a copy runs, the controls that do not belong to it are disabled.
    void setCopying(bool copying);
    // Read Veltra: the controller's macros into ControllerMacros and Memo_veltra; false
    // when the reading failed (nothing is then held as the controller's).
    bool readVeltra();
    // A line of Read Veltra's listing (also of a copy's read-back), or its box.
    void showListingEvent(const exchange::ListingEvent &event);
    // The status after a reading that failed on the line.
    void showReadFailure(const exchange::Listing &listing);
    // How a copy shows its progress, its read-back and asks whether STOP was pressed.
    exchange::CopyEvents copyDisplay(const InputHold &hold);
    // Save as: empties the slots a file cannot carry once the operator agreed; false
    // when the operator would rather not save.
    bool leaveOutWhatAFileCannotCarry(macro::Table &macros);
    // Remembers `path` as the newest recent file and its folder as the last one.
    void rememberFile(const QString &path);
    void fillRecentMenu();
    bool m_copying = false;
    QList<QPointer<QWidget>> m_usableDuringCopy;
};

extern TFrm_file *Frm_file;
