#include "core/platform_setup.h"

#include <QDir>
#include <QFileInfo>

namespace tarnel {

#ifdef Q_OS_WIN

void preparePlatform() {}

QString compatBinDir()
{
    return {};
}

#else

namespace {

// QCoreApplication may not exist yet when main prepares the platform.
QString executableDir()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString xdgDataHome()
{
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as well as an empty one, so both fall back to
    // ~/.local/share.
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return home;
    return QDir::home().filePath(QStringLiteral(".local/share"));
}

} // namespace

QString compatBinDir()
{
    const QString dir = qEnvironmentVariable("TARNEL_COMPAT_BIN_DIR");
    if (!dir.isEmpty())
        return dir;
    return QDir(executableDir()).filePath(QStringLiteral("compat-bin"));
}

void preparePlatform()
{
    const QString bin = QDir::cleanPath(compatBinDir());
    const QString path = qEnvironmentVariable("PATH");
    // Each run checks for the folder first, so a repeat call adds nothing: with bin
    // /opt/t/compat-bin and PATH /usr/bin, PATH becomes /opt/t/compat-bin:/usr/bin, and a second
    // call finds that prefix and leaves it.
    if (!path.startsWith(bin + QLatin1Char(':')) && path != bin)
        qputenv("PATH", (path.isEmpty() ? bin : bin + QLatin1Char(':') + path).toLocal8Bit());
    if (!qEnvironmentVariableIsSet("LOCALAPPDATA"))
        qputenv("LOCALAPPDATA", xdgDataHome().toLocal8Bit());
}

#endif

} // namespace tarnel
