// Where the engine finds the Windows tools and WinINet: by full path under the system folder,
// never by bare name, which Windows would also look up in the application's and the current
// folder (a planted "powershell.exe" there would run, elevated in places). Elsewhere the
// stand-ins are taken from the application's own compat folder, never through PATH.
#pragma once

#include <QString>

namespace tarnel {

// The full path of the Windows tool `tool` ("reg", "powershell", "taskkill", "schtasks",
// "net") under `systemDir`, the folder GetSystemDirectoryW reports: powershell in
// WindowsPowerShell\v1.0, the others in the system folder itself.
QString windowsToolPath(const QString &systemDir, const QString &tool);

// The stand-in of `tool` in the compat folder `compatDir`.
QString standInToolPath(const QString &compatDir, const QString &tool);

// This system's path of `tool`: windowsToolPath under the system folder on Windows,
// standInToolPath in compatBinDir() elsewhere. Throws std::runtime_error when the system
// folder cannot be read.
QString toolPath(const QString &tool);

// WinINet's InternetSetOptionW, loaded from the system folder only (elsewhere the stand-in
// library of the compat folder). Throws std::runtime_error with the loader's text.
using InternetSetOptionFn = int (*)(void *, unsigned long, void *, unsigned long);
InternetSetOptionFn loadInternetSetOption();

} // namespace tarnel
