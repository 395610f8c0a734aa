// The program's widget style: Qt's Fusion style, with group-box frames drawn rather than
// taken from an image. Fusion loads its group-box frame from a PNG, and loading the
// first image makes Qt load every image-format plugin it has (and their libraries) to
// ask each whether it reads PNG: milliseconds and memory spent on the start screen's
// first paint for a rounded rectangle.
#pragma once

#include <QFont>
#include <QProxyStyle>
#include <QStringView>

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

// The characters the program lines up in columns of fixed-pitch text: values with blanks
// for leading zeros, commands, macro texts.
inline constexpr QStringView FixedPitchSample = u" +-.,:0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// True when every character of FixedPitchSample has the same advance in `font`, as the
// font actually resolved on this system draws them.
bool EvenAdvances(const QFont &font);

// The system's fixed-pitch font, laid out as the application font is (without shaping);
// another fixed-pitch family when the system's does not give even advances.
QFont FixedPitchFont();

}  // namespace ui
