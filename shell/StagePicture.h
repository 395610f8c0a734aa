// The start screen's picture: a three-axis stage set-up (a long X stage on the base, a
// short Y stage across its carriage, a short Z stage standing on an angle bracket),
// drawn as vector paint commands. stages.svg beside this file is the same drawing as a
// document to edit and look at; the start screen test holds the two together.
#pragma once

#include <QPicture>

namespace stage_picture {

constexpr int Width = 377;
constexpr int Height = 469;

// The drawing, recorded: a few kilobytes of commands that the label replays when it
// paints, in place of a 377 x 469 bitmap kept in memory for the program's lifetime.
QPicture draw();

}  // namespace stage_picture
