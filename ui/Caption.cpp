#include "ui/Caption.h"

namespace ui {

QString PlainCaption(const QString &caption)
{
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (i + 1 == caption.size())
                break;
            ++i;  // "&&" keeps the second "&", "&x" keeps the "x"
        }
        plain += caption[i];
    }
    return plain.trimmed();
}

}  // namespace ui
