// Top-level windows as windows to assistive technology.
//
// Qt gives a window made from a plain QWidget (the start screen, the line log, the file
// manager, the command set reference) the role of its contents, a "client" area, which
// AT-SPI shows as a filler: a screen reader then does not announce the window when it
// appears. Dialogs and main windows already have their roles.
#pragma once

namespace ui {

// Installs the accessibility factory that gives every top-level window made from a
// plain QWidget the window role, named by its caption. Call once, after the application
// object exists; it costs nothing until assistive technology asks.
void InstallWindowRoles();

}  // namespace ui
