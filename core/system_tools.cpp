/*
 * Builds tool paths from a system or compat folder. Off Windows, it also supplies toolPath and
 * loadInternetSetOption from the compat folder, so nothing is found through PATH or a bare library
 * name.
 */
#include "core/system_tools.h"

#include <QDir>

#ifndef Q_OS_WIN
#include "core/platform_setup.h"

#include <QLibrary>

#include <stdexcept>
#endif

namespace tarnel {

QString windowsToolPath(const QString &systemDir, const QString &tool)
{
    QString dir = systemDir;
    // All trailing separators are removed so that exactly one backslash joins the folder and the
    // tool.
    while (dir.endsWith(u'\\') || dir.endsWith(u'/'))
        dir.chop(1);
    // For example, powershell under a folder F becomes F\WindowsPowerShell\v1.0\powershell.exe,
    // while reg becomes F\reg.exe.
    if (tool == u"powershell")
        dir += QStringLiteral("\\WindowsPowerShell\\v1.0");
    return dir + u'\\' + tool + QStringLiteral(".exe");
}

QString standInToolPath(const QString &compatDir, const QString &tool)
{
    return QDir(compatDir).absoluteFilePath(tool);
}

#ifndef Q_OS_WIN

QString toolPath(const QString &tool)
{
    return standInToolPath(compatBinDir(), tool);
}

InternetSetOptionFn loadInternetSetOption()
{
    // Left loaded for the rest of the run, as a system library would be.
    QLibrary wininet(QDir(compatBinDir()).absoluteFilePath(QStringLiteral("libwininet.so")));
    if (!wininet.load())
        throw std::runtime_error(wininet.errorString().toStdString());
    const auto setOption =
        reinterpret_cast<InternetSetOptionFn>(wininet.resolve("InternetSetOptionW"));
    if (!setOption)
        throw std::runtime_error(wininet.errorString().toStdString());
    return setOption;
}

#endif

} // namespace tarnel
