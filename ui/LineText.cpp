#include "ui/LineText.h"

#include "ui/Dialogs.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QValidator>

namespace ui {
namespace {

class LineCharacters final : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString &input, int &) const override
    {
        for (const QChar c : input) {
            if (c.unicode() > 0xFF)
                return Invalid;
        }
        return Acceptable;
    }
};

}  // namespace

QString FromLine(const std::string &bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ToLine(const QString &text)
{
    return text.toLatin1().toStdString();
}

namespace {

// The window an edit field belongs to: its window in the frame's window area, else its
// top-level window.
QWidget *windowOf(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (qobject_cast<QMdiSubWindow *>(p) || p->isWindow())
            return p;
    return nullptr;
}

class SelectOnEntry final : public QObject
{
public:
    explicit SelectOnEntry(QLineEdit *edit) : QObject(edit), m_edit(edit) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        const Qt::FocusReason why = static_cast<QFocusEvent *>(event)->reason();
        // A menu or a pop-up opened over the field hands the focus straight back.
        if (why == Qt::PopupFocusReason || why == Qt::MenuBarFocusReason)
            return false;
        if (event->type() == QEvent::FocusOut)
            leaving();
        else if (why != Qt::MouseFocusReason)
            entering();
        return false;
    }

private:
    // Seen before the field handles the event, which drops the selection.
    void leaving()
    {
        // The focus has already moved on: to another control of this window, or away
        // from the window, to which it will come back.
        QWidget *next = QApplication::focusWidget();
        m_selectAll = next && windowOf(next) == windowOf(m_edit);
        m_text = m_edit->text();
        m_start = m_edit->selectionStart();
        m_length = static_cast<int>(m_edit->selectedText().size());
        m_cursor = m_edit->cursorPosition();
    }

    void entering()
    {
        // Back from another window the field is as it was left, its selection too;
        // text set meanwhile by the program is new to the operator and is selected.
        if (m_selectAll || m_edit->text() != m_text)
            m_edit->selectAll();
        else if (m_start < 0)
            m_edit->setCursorPosition(m_cursor);
        else if (m_cursor == m_start)
            m_edit->setSelection(m_start + m_length, -m_length);
        else
            m_edit->setSelection(m_start, m_length);
    }

    QLineEdit *m_edit;
    bool m_selectAll = true;  // the first time the field gets the focus, too
    QString m_text;
    int m_start = -1;
    int m_length = 0;
    int m_cursor = 0;
};

}  // namespace

void SelectAllOnEntry(QLineEdit *edit)
{
    edit->installEventFilter(new SelectOnEntry(edit));
}

void AcceptOnlyLineCharacters(QLineEdit *edit)
{
    edit->setValidator(new LineCharacters(edit));
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [] { Beep(); });
}

}  // namespace ui
