// The program's widget style: Qt's Fusion style, with group-box frames drawn rather than
// taken from an image. Fusion loads its group-box frame from a PNG, and loading the
// first image makes Qt load every image-format plugin it has (and their libraries) to
// ask each whether it reads PNG: milliseconds and memory spent on the start screen's
// first paint for a rounded rectangle.
#pragma once

#include <QFont>
#include <QProxyStyle>

namespace ui {

class ProgramStyle final : public QProxyStyle
{
public:
    ProgramStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};

// Makes ProgramStyle the application's style (the application owns it), and sets the
// application font to lay out Latin text without the OpenType shaper.
void InstallProgramStyle();

// The system's fixed-pitch font, laid out as the application font is (without shaping).
QFont FixedPitchFont();

}  // namespace ui
