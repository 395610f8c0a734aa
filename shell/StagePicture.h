// The start screen's picture: a three-axis stage set-up (a long X stage on the base, a
// short Y stage across its carriage, a short Z stage standing on an angle bracket),
// drawn as vector paint commands. stages.svg beside this file is the same drawing as a
// document to edit and look at; the start screen test holds the two together.
#pragma once

#include <QPainter>

namespace stage_picture {

constexpr int Width = 377;
constexpr int Height = 469;

// Paints the drawing at (0, 0), Width x Height. The start screen's label paints it
// whenever it is painted: nothing is kept between two paints (a 377 x 469 bitmap would
// hold 700 KB for the program's lifetime, a recorded picture its recording and the code
// that records and replays it, all before the start screen first shows).
void paint(QPainter &p);

}  // namespace stage_picture
