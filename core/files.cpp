/*
 * Wraps file writing, folder creation and per-user folder lookup in Qt calls that throw
 * std::runtime_error carrying the action, the path and the reason instead of returning a failure.
 * The configuration and temporary folders come from environment variables with home-folder
 * fallbacks. Outside Windows userTempDir creates and restricts its folder on every call, so a
 * caller always gets an existing private folder.
 */
#include "core/files.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace tarnel {

namespace {
// The message reads "<what> <path>: <why>", for example "cannot write <path>: <Qt's error text>".
[[noreturn]] void fail(const QString &what, const QString &path, const QString &why)
{
    throw std::runtime_error(QStringLiteral("%1 %2: %3").arg(what, path, why).toStdString());
}

QString envPath(const char *name)
{
    return qEnvironmentVariable(name);
}
} // namespace

void writeFileAtomically(const QString &path, const QByteArray &data, bool ownerOnly)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write"), path, file.errorString());
    if (ownerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write cancels the save, so commit is never reached and the old file stays as it was.
    if (file.write(data) != data.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        fail(QStringLiteral("cannot write"), path, why);
    }
    // commit performs the replacement; when it fails the old content remains.
    if (!file.commit())
        fail(QStringLiteral("cannot replace"), path, file.errorString());
}

void makePrivateDir(const QString &path)
{
    // mkpath also succeeds for an existing folder, so repeated calls are fine.
    if (!QDir().mkpath(path))
        fail(QStringLiteral("cannot create folder"), path, QStringLiteral("mkpath failed"));
#ifndef Q_OS_WIN
    // Owner read, write and search only, applied on each call, to an existing folder too.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner))
        fail(QStringLiteral("cannot restrict folder"), path, QStringLiteral("chmod failed"));
#endif
}

QString userConfigDir()
{
#ifdef Q_OS_WIN
    return QDir(envPath("APPDATA")).filePath(QStringLiteral("Tarnel"));
#else
    QString base = envPath("XDG_CONFIG_HOME");
    // An unset or empty XDG_CONFIG_HOME falls back to ~/.config.
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(base).filePath(QStringLiteral("tarnel"));
#endif
}

QString userTempDir()
{
#ifdef Q_OS_WIN
    return QDir::tempPath();
#else
    QString dir;
    const QString runtime = envPath("XDG_RUNTIME_DIR");
    // The runtime folder is used only when it exists; otherwise a folder under the home cache.
    if (!runtime.isEmpty() && QDir(runtime).exists())
        dir = QDir(runtime).filePath(QStringLiteral("tarnel"));
    else
        dir = QDir::home().filePath(QStringLiteral(".cache/tarnel/tmp"));
    makePrivateDir(dir);
    return dir;
#endif
}

} // namespace tarnel
