// The macro manager: the macros kept in the addressed controller. It reads the
// controller's list ("TZ", "TM"), stores one macro ("MD"), runs one ("EM"), stops a
// running one and clears macro zero. Every command goes to the controller addressed
// at that moment; the window never selects one of its own.
#pragma once

#include "ui/MdiChild.h"

#include <cstdint>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TFrm_macro : public ui::MdiChild
{
    Q_OBJECT
public:
    explicit TFrm_macro(QWidget *parent = nullptr);

    QFrame *Panel1;  // button bar
    QPushButton *Btn_read, *Btn_clear, *Btn_store, *Btn_execute, *Btn_stop, *Btn_next, *Btn_clearZero, *Btn_close;
    QLineEdit *Edit2;      // macro number
    QLineEdit *Edit1;      // macro text
    QPushButton *Button2;  // Store, beside the macro text
    // Column 0 is the fixed column (the vertical header), row 0 the fixed row (the
    // horizontal header); rows 1 to 31 are macros 1 to 31. Read it through cell().
    QTableWidget *StringGrid1;
    QLabel *Label1;
    QLabel *Lab_zero;  // macro zero's text, or a state word
    QLabel *Panel2;    // busy strip

    // The grid's cell in column col and row row, counted as the grid shows them.
    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString &text);
    int currentRow() const;  // 1..31

    // The ActiveAxis of the last Read List that ran to its end: the controller whose
    // macros the grid shows; 0 before the first.
    uint8_t listAxis() const { return m_listAxis; }

    enum class Busy { Idle, Loading, Saving };
    void setBusy(Busy state);
    // The busy strip says that an exchange failed on the line, until the next one.
    void showFailure(const QString &text);

    void FormCreate();
    void FormActivate();
    void Btn_readClick();
    void Btn_clearClick();
    void Btn_storeClick();
    void Btn_executeClick();
    void Btn_stopClick();
    void Btn_clearZeroClick();
    void Btn_nextClick();
    void Btn_closeClick();
    void StringGrid1Click();
    void Edit2Exit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    uint8_t m_listAxis = 0;
};

extern TFrm_macro *Frm_macro;
