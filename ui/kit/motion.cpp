#include "ui/kit/motion.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

namespace tarnel {

namespace {

// GNOME's "enable-animations", read once; other desktops have no setting we can read cheaply.
bool gnomeDisablesAnimations()
{
    static const bool disabled = [] {
        if (QGuiApplication::platformName() == QLatin1String("offscreen") ||
            !qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                 .contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
            return false;
        const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
        if (gsettings.isEmpty())
            return false;
        QProcess p;
        p.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                            QStringLiteral("enable-animations")});
        if (!p.waitForFinished(1000)) {
            p.kill();
            p.waitForFinished(1000);
            return false;
        }
        return p.exitCode() == 0 && p.readAllStandardOutput().trimmed() == "false";
    }();
    return disabled;
}

} // namespace

// Stands in for the Windows animation switch: TARNEL_REDUCE_MOTION=1 (or 0) decides when
// set, otherwise the GNOME desktop's setting.
bool platformReducesMotion()
{
    const QByteArray forced = qgetenv("TARNEL_REDUCE_MOTION");
    if (!forced.isEmpty())
        return forced != "0";
    return gnomeDisablesAnimations();
}

} // namespace tarnel
#endif
