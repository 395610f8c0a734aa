// A label that shows a value which changes while the program runs: a position, a poll
// state, a file name, a command from the history.
//
// To assistive technology its name is its caption and its current text together
// ("Position: + 1234"), read from the label whenever a screen reader asks, so the name
// is right whoever calls setText(). The widget's own accessible name stays empty: QLabel
// announces a new text (a name change) only then, so every new value is announced as
// for any plain label. Name it through its caption, never setAccessibleName(), which
// would silence those announcements.
#pragma once

#include <QLabel>

namespace ui {

class ValueLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ValueLabel(const QString &caption, QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);

    // What a screen reader reads: "caption: text", the caption alone while the text
    // is empty, the text alone when there is no caption. Runs of blanks and line breaks
    // read as one blank ("+     1234" is read "+ 1234").
    QString spokenText() const;

private:
    QString m_caption;
};

}  // namespace ui
