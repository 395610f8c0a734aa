#include "ui/Style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace ui {

namespace {
// Fusion's space above a group box's frame beyond its title.
constexpr int GroupBoxTopMargin = 3;
}  // namespace

ProgramStyle::ProgramStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ProgramStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if (element != PE_FrameGroupBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Where Fusion puts the frame: below the title, or near the top without one.
    int top = GroupBoxTopMargin;
    const auto *box = qobject_cast<const QGroupBox *>(widget);
    if (!box || box->isCheckable() || !box->title().isEmpty())
        top += std::max(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget), option->fontMetrics.height());
    const QRectF frame = QRectF(option->rect.adjusted(0, top, 0, 0)).adjusted(0.5, 0.5, -0.5, -0.5);
    // Fusion's frame image: a dark outline with rounded corners and a light inner edge.
    const QColor window = option->palette.window().color();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(window.darker(135), 1));
    painter->drawRoundedRect(frame, 2, 2);
    painter->setPen(QPen(window.lighter(112), 1));
    painter->drawRoundedRect(frame.adjusted(1, 1, -1, -1), 1.5, 1.5);
    painter->restore();
}

void InstallProgramStyle()
{
    QApplication::setStyle(new ProgramStyle);
    // The program's texts (captions, commands, replies, macros) are Latin: they are laid
    // out glyph by glyph without running the OpenType shaper, which saves its code and
    // tables (about 0.8 MB at the start screen) and time. Scripts that need shaping are
    // still shaped; only kerning pairs of the proportional font are left out.
    QFont f = QApplication::font();
    f.setStyleStrategy(QFont::PreferNoShaping);
    QApplication::setFont(f);
}

bool EvenAdvances(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(QChar(u'0'));
    for (const QChar c : FixedPitchSample)
        if (!qFuzzyCompare(metrics.horizontalAdvance(c), advance))
            return false;
    return advance > 0;
}

QFont FixedPitchFont()
{
    // The family is found once; each caller gets its own copy to size and embolden.
    static const QFont chosen = [] {
        // The system font names its style hint, which resets the strategy to the default.
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setStyleStrategy(QFont::PreferNoShaping);
        // What the system calls its fixed font is not always one: "monospace" may lead
        // to a font whose digits or letters differ in width. Then the first family that
        // the font database and the glyphs agree is fixed-pitch serves instead.
        if (EvenAdvances(f))
            return f;
        for (const QString &family : QFontDatabase::families()) {
            if (!QFontDatabase::isFixedPitch(family))
                continue;
            QFont candidate = f;
            candidate.setFamilies({family});
            if (EvenAdvances(candidate))
                return candidate;
        }
        return f;
    }();
    return chosen;
}

}  // namespace ui
