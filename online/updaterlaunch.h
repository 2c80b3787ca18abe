#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The launcher's side of a self-update: putting the updater program (carried in the resource
// bundle) where it can run, the command line it is given, and its start. Every function is
// self-contained so that the start can run on a pool thread with copies of its inputs.
namespace UpdaterLaunch {

// ":/exe/UpgradeSoftware.exe"
QString resourcePath();

// Where the updater copy goes: the user's private runtime folder (the per-user temporary folder
// on Windows; on Unix $XDG_RUNTIME_DIR or a 0700 folder of the user's own), never a fixed name in
// a shared folder where another user could plant a program. Empty (with *why) when no safe place
// exists.
QString copyPath(QString *why = nullptr);

// Replaces any previous copy at path with a fresh one from the resource bundle, ready to run
// (owner-only permissions on Unix), and puts beside it fresh copies of the libraries it needs from
// the launcher's folder where those live there (Windows). False when the fresh copy is not in
// place.
bool extract(const QString &path);

// The collection download log body: the same form-body rule as the package download log, values
// inserted as they are.
QString collectionLogBody(const QString &equipmentId);

// The four arguments, in order: the request object as compact JSON, this program's path, the
// collection log address, the collection log body. Computes the equipment identity, which can
// take seconds: call it off the GUI thread.
QStringList arguments(const QJsonObject &dataObj);

// True when this user can create files in the folder of the running launcher, which an update
// replaces. An install the user cannot write to (a system package) is updated by its package
// manager instead. *why says what is wrong otherwise.
bool canReplaceLauncher(QString *why = nullptr);

// Starts the updater as a process of its own that outlives the launcher.
bool startDetached(const QString &path, const QStringList &arguments);

} // namespace UpdaterLaunch
