// What the program remembers between runs: the start screen's choices, the editor's
// mode, the plot's time window, the macro folder and recent files, the port
// assignments and each window's place. An INI file in the XDG config location
// ($XDG_CONFIG_HOME/Veltra/veltra.conf, else ~/.config/Veltra/veltra.conf).
//
// Remembering is off until a file is chosen (the program chooses the default at start,
// tests a file of their own), so that code run without it, the tests among it, never
// touches a person's settings. While off, reads give their fallback and writes do
// nothing. Every read checks what it finds: a value that is missing, of another type or
// out of range gives the fallback, so that an unreadable file or nonsense in it means
// the defaults, never a crash or a half-set window. Nothing is sent on the line here.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QWidget;

namespace ui::settings {

// $XDG_CONFIG_HOME/Veltra/veltra.conf (Qt's generic config location).
QString DefaultFile();
// Remembers in `path` from now on (an empty path: off). A file the INI reader refuses,
// or a folder where the file should be, is moved aside to `path`.broken and the
// settings start empty.
void UseFile(const QString &path);
bool On();
// Removes the file: the next start begins from the defaults (veltra --reset-settings).
void Reset();

// Typed reads, each with its fallback.
int Int(const QString &key, int fallback, int min, int max);
QString Text(const QString &key, const QString &fallback = QString());
QStringList TextList(const QString &key);
void Set(const QString &key, const QVariant &value);
void Remove(const QString &key);
// Writes what was set to the file now. False when it cannot be written: the reason is
// then in SaveProblem(), and the problem reporter hears it (once a run) unless
// `tellReporter` is false (the program's last save, with no window left to say it in).
bool Save(bool tellReporter = true);
// Why the settings cannot be saved ("cannot save PATH: REASON"), or empty. Found by the
// last Save() or CheckSaving().
QString SaveProblem();
// Looks, without writing the settings, whether they could be saved (the folder can be
// made and written); tells the reporter when not.
bool CheckSaving();
// Hears the first problem of a run; none installed: the problem is only kept.
void SetProblemReporter(std::function<void(const QString &problem)> reporter);

// A window's place and size under windows/<objectName>: a top-level window's geometry,
// or a child window's rectangle in its frame. A place that is missing or nonsense
// leaves the window where it is.
// A window placed from a remembered place carries the property PlacedProperty (true).
void RememberPlace(const QWidget *window);
bool RestorePlace(QWidget *window);
inline constexpr const char *PlacedProperty = "placeRemembered";

}  // namespace ui::settings
