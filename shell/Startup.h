// Program start and end: the seven windows, created once in a fixed order.
#pragma once

namespace linelog {
class LineLog;
}

// The log of every byte on the line, recorded from InitApplication on through the
// driver's tap; the line log window shows it.
linelog::LineLog &ProgramLineLog();

// Application-wide settings: the title "Veltra Controller", the port table, the
// driver's pump and box hooks. The program ends only from the start screen or the
// main window, never merely because no window is visible.
void InitApplication();

// Creates the windows (main window first, so that it is the application's main
// window) and brings each into its state at start: the start screen shown, the main
// window minimized, the editor shown and the monitor and macro manager minimized
// inside it, the file manager and the command list hidden.
void CreateWindows();
void ShowWindowsAtStart();

// What the program does at start: the start screen, shown; the main window and the
// other windows are created and brought into their state at start (as CreateWindows and
// ShowWindowsAtStart do) once the start screen has been painted, or at the operator's
// first input if that comes earlier. Nothing on the start screen needs them before.
void ShowStartScreenThenCreateWindows();

// Destroys them in reverse order; the main window's destruction closes the port.
void DestroyWindows();
