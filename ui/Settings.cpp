/*
 * Keeps one QSettings object for the whole process, and its presence is the on/off switch that
 * each read and write tests first. UseFile opens it, moving a folder or a malformed file out of
 * the way beforehand; Set, Remove and RememberPlace then change it, and Save forces the changes to
 * disk. When that fails, a trial write finds the reason, which is kept in `problem` and passed to
 * the reporter at most once for each UseFile call.
 */
#include "ui/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace ui::settings {

namespace {

std::unique_ptr<QSettings> store;
QString problem;
bool problemTold = false;
std::function<void(const QString &)> problemReporter;

void tell(const QString &why)
{
    problem = why;
    if (problemTold || !problemReporter)
        return;
    // Set before the call, so that a reporter which itself runs into a failed save is not called
    // again. With no reporter installed the flag stays false, and one installed later still hears
    // the next failure.
    problemTold = true;
    problemReporter(problem);
}

// Moves `path` out of the way, to path.broken (or path.broken2, ... when that is taken).
void moveAside(const QString &path)
{
    QString aside = path + ".broken";
    // An older broken file is replaced, but a folder of that name is kept and a number is tried:
    // with .broken a folder and .broken2 taken, the file goes to .broken3.
    if (QFileInfo(aside).isDir())
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = path + ".broken" + QString::number(n);
    else
        QFile::remove(aside);
    QDir().rename(path, aside);
}

// Why `path` cannot be written, found by trying what a save does; empty when it can.
QString whyNotWritable(const QString &path)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return QString("cannot save %1: the folder %2 cannot be made").arg(path, info.absolutePath());
    if (info.isDir())
        return QString("cannot save %1: it is a folder").arg(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so this trial
    // leaves the existing settings as they are.
    QSaveFile probe(path);
    if (!probe.open(QIODevice::WriteOnly))
        return QString("cannot save %1: %2").arg(path, probe.errorString());
    probe.cancelWriting();
    return QString();
}

QString placeKey(const QWidget *window)
{
    return "windows/" + window->objectName();
}

// A child window's rectangle that can be on a screen: not empty, not absurd.
bool plausible(const QRect &r)
{
    constexpr int Far = 20000;
    // Positions are compared by absolute value because a screen left of or above the main one has
    // negative coordinates: x = -1500 passes, x = -30000 does not.
    return r.isValid() && r.width() >= 40 && r.height() >= 30 && r.width() <= Far && r.height() <= Far &&
           std::abs(r.x()) <= Far && std::abs(r.y()) <= Far;
}

}  // namespace

QString DefaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Veltra/veltra.conf";
}

void UseFile(const QString &path)
{
    // Destroying the old store writes its pending changes to its own file before another is
    // opened.
    store.reset();
    problem.clear();
    problemTold = false;
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (QFileInfo(path).isDir())
        moveAside(path);
    store = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (store->status() == QSettings::FormatError) {
        // Keep the broken file for whoever wants to look, and start afresh.
        store.reset();
        moveAside(path);
        store = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
}

bool On()
{
    return store != nullptr;
}

void Reset()
{
    // The name is read while the store still exists. The store must go before the file does, since
    // its destructor writes pending changes and could create the file again.
    const QString path = store ? store->fileName() : DefaultFile();
    const bool on = On();
    store.reset();
    QFile::remove(path);
    if (on)
        UseFile(path);
}

int Int(const QString &key, int fallback, int min, int max)
{
    if (!store)
        return fallback;
    const QVariant v = store->value(key);
    // A number read from an INI file arrives as a string, while one set during this run is still
    // an int; toString() below serves both. With a range of 0 to 10, "7" gives 7, and "12" or "7x"
    // gives the fallback.
    if (v.typeId() != QMetaType::QString && v.typeId() != QMetaType::Int)
        return fallback;
    bool ok = false;
    const int n = v.toString().toInt(&ok);
    return ok && n >= min && n <= max ? n : fallback;
}

QString Text(const QString &key, const QString &fallback)
{
    if (!store)
        return fallback;
    const QVariant v = store->value(key);
    // A missing key yields an invalid variant, which fails the type test as well. So does
    // hand-edited text with an unquoted comma, which QSettings reads as a list.
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

QStringList TextList(const QString &key)
{
    if (!store)
        return {};
    const QVariant v = store->value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() == QMetaType::QString && !v.toString().isEmpty())
        return {v.toString()};  // a list of one is written as a plain value
    return {};
}

void Set(const QString &key, const QVariant &value)
{
    if (store)
        store->setValue(key, value);
}

void Remove(const QString &key)
{
    if (store)
        store->remove(key);
}

bool Save(bool tellReporter)
{
    if (!store)
        return true;
    store->sync();
    if (store->status() == QSettings::NoError)
        return true;
    QString why = whyNotWritable(store->fileName());
    // The trial can succeed although the sync failed, for instance when the obstacle has gone
    // meanwhile; the message then names only the file.
    if (why.isEmpty())
        why = QString("cannot save %1").arg(store->fileName());
    if (tellReporter)
        tell(why);
    else
        problem = why;
    return false;
}

QString SaveProblem()
{
    return problem;
}

bool CheckSaving()
{
    if (!store)
        return true;
    const QString why = whyNotWritable(store->fileName());
    if (why.isEmpty())
        return true;
    tell(why);
    return false;
}

void SetProblemReporter(std::function<void(const QString &problem)> reporter)
{
    problemReporter = std::move(reporter);
}

void RememberPlace(const QWidget *window)
{
    // Without an object name, windows would all share the bare key "windows/" and overwrite each
    // other's place.
    if (!store || window->objectName().isEmpty())
        return;
    if (window->isWindow())
        store->setValue(placeKey(window), window->saveGeometry());
    else if (!window->isMinimized())  // a minimized child's rectangle is its icon's
        store->setValue(placeKey(window), window->geometry());
}

bool RestorePlace(QWidget *window)
{
    if (!store)
        return false;
    const QVariant v = store->value(placeKey(window));
    bool placed = false;
    // The two kinds of window store different types, a byte array and a rectangle, so a value left
    // by the other kind fails the type test and the window stays put.
    if (window->isWindow()) {
        // restoreGeometry refuses what it cannot read.
        placed = v.typeId() == QMetaType::QByteArray && window->restoreGeometry(v.toByteArray());
    } else if (const QRect r = v.typeId() == QMetaType::QRect ? v.toRect() : QRect(); plausible(r)) {
        window->setGeometry(r);
        placed = true;
    }
    if (placed)
        window->setProperty(PlacedProperty, true);
    return placed;
}

}  // namespace ui::settings
