#include "ui/LineText.h"

#include "ui/Dialogs.h"

#include <QLineEdit>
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

void AcceptOnlyLineCharacters(QLineEdit *edit)
{
    edit->setValidator(new LineCharacters(edit));
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [] { Beep(); });
}

}  // namespace ui
