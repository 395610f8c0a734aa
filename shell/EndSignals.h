// The program ended from outside (SIGTERM from `kill` or a logout, SIGHUP when its
// terminal goes, SIGINT from Ctrl+C) ends as Quit does: the event loop is told to stop,
// and the program's own end releases the port and saves the settings.
#pragma once

// Installs the handlers. A handler only writes a byte to a pipe that the event loop
// watches; the loop then quits as the Quit button makes it. An exchange in progress
// finishes first (its waits keep running), so nothing is cut off mid-command.
// Also ignores SIGXFSZ: a log file over the size limit fails a write, it does not end
// the program. Call once, after the application object exists.
void QuitOnEndSignals();
