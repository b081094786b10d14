// File helpers shared by the stores and the engine.
#pragma once

#include <QByteArray>
#include <QString>

namespace tarnel {

// Writes `data` to `path` whole: a temporary file beside it, then an atomic replace, so a
// reader (or a crash) sees the old content or the new one, never a mix. With `ownerOnly`
// the file is readable and writable by the user only. Throws std::runtime_error on failure.
void writeFileAtomically(const QString &path, const QByteArray &data, bool ownerOnly);

// Creates `path` and its parents when missing and makes the folder accessible to the
// user only (on Windows the per-user profile folders already are). Throws on failure.
void makePrivateDir(const QString &path);

// The user's own configuration folder of the application: %APPDATA%\Tarnel on Windows,
// $XDG_CONFIG_HOME/tarnel (default ~/.config/tarnel) elsewhere.
QString userConfigDir();

// The system's temporary folder for the user. On Windows %TEMP% is per user; elsewhere a
// private folder ($XDG_RUNTIME_DIR/tarnel, else ~/.cache/tarnel/tmp) made accessible to
// the user only, never a shared, predictable path under /tmp.
QString userTempDir();

} // namespace tarnel
