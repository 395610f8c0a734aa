// The start screen: port, start option, parameter preset and START, which opens the
// port, finds the controllers, loads the preset into each and hands over to the
// main window.
#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ui {
class RadioGroup;
}
namespace exchange {
enum class SearchKind;
}
enum class Preset : uint8_t;

class TFrm_start : public QWidget
{
    Q_OBJECT
public:
    explicit TFrm_start(QWidget *parent = nullptr);

    QLabel *Label4, *Label1, *Label7, *Label2, *Label5, *Lab_systemstatus, *Lab_wait, *Label8, *Image1, *Label6;
    ui::RadioGroup *RG_StartOption, *RG_StageOption;
    QComboBox *CB_axis, *CB_port;
    QPushButton *Btn_closeCom, *Btn_ports, *Btn_start, *Btn_about, *BtnQuit;
    QPlainTextEdit *Memo1 = nullptr;  // the picture legend, made when first shown

    // The port START would open: the selected item of the port list + 1, or 1.
    uint8_t selectedPort() const;
    // START's search for the chosen start option; none for "No search".
    std::optional<exchange::SearchKind> chosenSearch() const;
    // What START loads into each controller found, for the chosen "Initialize to :" item.
    Preset chosenPreset() const;
    // The port is closed: the status says `status` and the port list takes another choice.
    void showPortClosed(const QString &status);

    void FormCreate();
    void FormActivate();
    void Btn_startClick();
    void BtnQuitClick();
    void Btn_aboutClick();
    void Btn_closeComClick();
    // The Ports dialog: which device or URL each COM port stands for.
    void Btn_portsClick();
    // The choices of the last START: port, start option, axis and preset.
    void restoreChoices();
    void rememberChoices() const;
    void RG_StartOptionClick();
    void Image1MouseMove(int x, int y);

    static const QString VersionText;   // "Version: " and the program's version
    static const QString CaptionStart;  // "Veltra " and the version: the main window's caption after START

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // START's steps: open the chosen port unless it is open; leave for the main window.
    bool openPort();
    void handOver();
    QPlainTextEdit *legend();  // Memo1, made on first use

    bool m_legendShown = false;  // LegendShown
};

extern TFrm_start *Frm_start;
