#include "ui/LineText.h"

#include "ui/Dialogs.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QValidator>

namespace ui {
namespace {

// Minus signs and dashes that word processors and other keyboards put where a '-' was
// meant: U+2010 hyphen, U+2011 non-breaking hyphen, U+2012 figure dash, U+2013 en dash,
// U+2014 em dash, U+2212 minus sign, U+FE63 small hyphen-minus, U+FF0D fullwidth
// hyphen-minus.
bool isDash(QChar c)
{
    switch (c.unicode()) {
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2212:
    case 0xFE63:
    case 0xFF0D: return true;
    default: return false;
    }
}

class LineCharacters final : public QValidator
{
public:
    LineCharacters(bool refuseOthers, QObject *parent) : QValidator(parent), m_refuseOthers(refuseOthers) {}

    // A field takes the text the validator leaves in `input`, so a dash is replaced
    // where it is typed or pasted, the caret staying where it was.
    State validate(QString &input, int &) const override
    {
        input = WithLineDashes(std::move(input));
        return m_refuseOthers && FirstCharacterOffLine(input) >= 0 ? Invalid : Acceptable;
    }

private:
    bool m_refuseOthers;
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

QString WithLineDashes(QString text)
{
    for (QChar &c : text)
        if (isDash(c))
            c = u'-';
    return text;
}

qsizetype FirstCharacterOffLine(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i].unicode() > 0xFF)
            return i;
    return -1;
}

QString CharacterName(const QString &text, qsizetype index)
{
    if (index < 0 || index >= text.size())
        return QString();
    const qsizetype length = text[index].isHighSurrogate() && index + 1 < text.size() ? 2 : 1;
    const QString character = text.mid(index, length);
    const char32_t code = character.toUcs4().value(0);
    return QString("\"%1\" (U+%2)").arg(character, QString::number(uint(code), 16).rightJustified(4, '0').toUpper());
}

QString ShownLineText(QString text)
{
    return text.replace(QChar(0), QChar(NulMark));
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
    edit->setValidator(new LineCharacters(true, edit));
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [] { Beep(); });
}

void AcceptLineText(QLineEdit *edit)
{
    edit->setValidator(new LineCharacters(false, edit));
}

}  // namespace ui
