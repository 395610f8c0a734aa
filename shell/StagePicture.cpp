/*
 * Draws the picture from back to front, so the order of the calls is what hides one part behind
 * another: background, table, X stage, Y stage, bracket, Z stage, then arrows and names. The
 * helpers set the pen, brush or font they need before drawing, so a shape does not depend on the
 * one before it. The painter's state is not put back at the end: its last pen, brush and font stay
 * set.
 */
#include "shell/StagePicture.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

#include <initializer_list>

namespace stage_picture {
namespace {

// A top-to-bottom gradient over each shape's own bounding box.
QBrush vertical(std::initializer_list<QGradientStop> stops)
{
    // In this mode 0 to 1 spans whatever shape is being filled, so one brush serves shapes of any
    // size. The Z motor reaches from y 57 to 97, so the middle stop of its three-colour brush
    // falls at y 77.
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setStops(QGradientStops(stops));
    return gradient;
}

// Flat caps and mitred joins are what an SVG stroke has by default; a plain QPen would give square
// caps and bevelled corners instead.
QPen outline(const char *colour, qreal width = 1)
{
    return QPen(QColor(colour), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

// The last point is joined to the first, so a caller names each corner once.
void polygon(QPainter &p, std::initializer_list<QPointF> points, const QBrush &fill, const QPen &pen = Qt::NoPen)
{
    p.setPen(pen);
    p.setBrush(fill);
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

void line(QPainter &p, QPointF from, QPointF to, const QPen &pen)
{
    p.setPen(pen);
    p.drawLine(from, to);
}

// rx and ry are half the width and height: the X motor's end, centred at y 320 with ry 16, covers
// y 304 to 336, exactly the motor's right edge.
void ellipse(QPainter &p, QPointF centre, qreal rx, qreal ry, const QBrush &fill, const QPen &pen)
{
    p.setPen(pen);
    p.setBrush(fill);
    p.drawEllipse(centre, rx, ry);
}

// The point is the left end of the baseline, not the top left corner. The size is in pixels, so
// that the screen's dots per inch do not change the lettering against the drawing.
void text(QPainter &p, QPointF baseline, const QString &s, int pixels, bool bold, const char *colour)
{
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    // Latin letters need no shaping; the style hint above would otherwise reset the
    // strategy that the program's font sets (see ui::InstallProgramStyle).
    font.setStyleStrategy(QFont::PreferNoShaping);
    p.setFont(font);
    p.setPen(QColor(colour));
    p.drawText(baseline, s);
}

}  // namespace

void paint(QPainter &p)
{
    const QBrush alu = vertical({{0, QColor("#d9dde3")}, {1, QColor("#9aa3ad")}});
    const QBrush dark = vertical({{0, QColor("#5b6570")}, {1, QColor("#2f363d")}});
    const QBrush motor = vertical({{0, QColor("#4a4f57")}, {0.5, QColor("#8a929b")}, {1, QColor("#30353b")}});
    const QBrush side(QColor("#8d96a1")), front(QColor("#aab2bc"));
    const QPen stage = outline("#59626c"), drive = outline("#2a2f35"), carriage = outline("#22272c");

    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(vertical({{0, QColor("#eef2f8")}, {1, QColor("#c9d3e2")}}));
    p.drawRect(QRectF(0, 0, Width, Height));

    // The table.
    polygon(p, {{0, 400}, {377, 330}, {377, 469}, {0, 469}}, QColor("#b7c0cc"));
    polygon(p, {{0, 400}, {377, 330}, {377, 338}, {0, 408}}, QColor("#a3adba"));

    // X stage (long): body, guide rails, motor, carriage.
    polygon(p, {{24, 330}, {250, 288}, {322, 304}, {96, 346}}, alu, stage);
    polygon(p, {{24, 330}, {96, 346}, {96, 384}, {24, 368}}, side, stage);
    polygon(p, {{96, 346}, {322, 304}, {322, 342}, {96, 384}}, front, stage);
    // The rails come before the carriage, which then covers their middle part.
    line(p, {44, 331}, {262, 291}, outline("#4d555e", 3));
    line(p, {74, 338}, {292, 298}, outline("#4d555e", 3));
    polygon(p, {{322, 310}, {352, 304}, {352, 336}, {322, 342}}, motor, drive);
    ellipse(p, {352, 320}, 6, 16, QColor("#3c4248"), drive);
    polygon(p, {{110, 312}, {190, 297}, {232, 306}, {152, 321}}, dark, carriage);
    polygon(p, {{152, 321}, {232, 306}, {232, 316}, {152, 331}}, QColor("#39414a"), carriage);
    polygon(p, {{110, 312}, {152, 321}, {152, 331}, {110, 322}}, QColor("#2c3339"), carriage);

    // Y stage (short, across the X carriage): body, motor, carriage.
    polygon(p, {{128, 290}, {178, 241}, {218, 250}, {168, 299}}, alu, stage);
    polygon(p, {{128, 290}, {168, 299}, {168, 318}, {128, 309}}, side, stage);
    polygon(p, {{168, 299}, {218, 250}, {218, 269}, {168, 318}}, front, stage);
    polygon(p, {{178, 241}, {196, 223}, {236, 232}, {218, 250}}, motor, drive);
    polygon(p, {{146, 276}, {170, 252}, {206, 260}, {182, 284}}, dark, carriage);

    // The angle bracket.
    polygon(p, {{160, 270}, {196, 278}, {196, 200}, {160, 192}}, QColor("#b9c1ca"), stage);
    polygon(p, {{196, 278}, {206, 268}, {206, 190}, {196, 200}}, side, stage);

    // Z stage (short, standing): body, motor on top, carriage with its tool.
    polygon(p, {{166, 196}, {192, 202}, {192, 98}, {166, 92}}, alu, stage);
    polygon(p, {{192, 202}, {204, 192}, {204, 88}, {192, 98}}, side, stage);
    polygon(p, {{168, 92}, {190, 97}, {190, 62}, {168, 57}}, motor, drive);
    ellipse(p, {179, 59}, 11, 4, QColor("#3c4248"), drive);
    polygon(p, {{150, 150}, {170, 154}, {170, 124}, {150, 120}}, dark, carriage);
    // The tool's shank ends at y 184 (154 + 30), where its tip begins.
    p.setPen(outline("#7a6220"));
    p.setBrush(QColor("#c7a33a"));
    p.drawRect(QRectF(156, 154, 8, 30));
    polygon(p, {{156, 184}, {164, 184}, {160, 194}}, QColor("#c7a33a"), outline("#7a6220"));

    // Axis arrows and names.
    const QPen arrow = outline("#b0202a", 2.5);
    const QColor red("#b0202a");
    // Each shaft runs a little way into its arrow head, so no gap shows between them: the Z shaft
    // ends at y 100, and its head spans y 92 to 104.
    line(p, {250, 372}, {318, 360}, arrow);
    polygon(p, {{326, 358}, {314, 354}, {316, 366}}, red);
    text(p, {330, 370}, QStringLiteral("X"), 18, true, "#b0202a");
    line(p, {236, 262}, {268, 230}, arrow);
    polygon(p, {{274, 224}, {262, 228}, {270, 236}}, red);
    text(p, {276, 224}, QStringLiteral("Y"), 18, true, "#b0202a");
    line(p, {226, 150}, {226, 100}, arrow);
    polygon(p, {{226, 92}, {220, 104}, {232, 104}}, red);
    text(p, {234, 104}, QStringLiteral("Z"), 18, true, "#b0202a");
    text(p, {250, 404}, QStringLiteral("Tarsis-L"), 11, false, "#27303a");
    text(p, {284, 248}, QStringLiteral("Tarsis-S"), 11, false, "#27303a");
    text(p, {242, 124}, QStringLiteral("Tarsis-S"), 11, false, "#27303a");
}

}  // namespace stage_picture
