// The application's asset files, compiled in as resources under ":/assets".
#pragma once

#include <QString>

namespace tarnel::assets {

inline QString trayIcon()
{
    return QStringLiteral(":/assets/icons/tray.ico");
}

inline QString logo()
{
    return QStringLiteral(":/assets/brand/logo.png");
}

} // namespace tarnel::assets
