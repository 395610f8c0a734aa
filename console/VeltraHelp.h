// The command set reference: a read-only list of the controller's commands.
#pragma once

#include <QWidget>

class QPlainTextEdit;

class TFrm_help : public QWidget
{
    Q_OBJECT
public:
    explicit TFrm_help(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1;

    // The list as shown, one entry per line.
    static QStringList CommandList();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_placed = false;
};

extern TFrm_help *Frm_help;
