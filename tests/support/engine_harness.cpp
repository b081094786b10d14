#include "tests/support/engine_harness.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace tarnel::test {

ScopedEnv::ScopedEnv(const char *name, std::optional<QByteArray> value) : m_name(name)
{
    // Whether the variable was set is kept apart from its value, so a variable that was set but
    // empty is restored as set and empty, not removed.
    if (qEnvironmentVariableIsSet(name))
        m_saved = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_saved)
        qputenv(m_name, *m_saved);
    else
        qunsetenv(m_name);
}

QString testTool(const QString &name)
{
    return QDir(qEnvironmentVariable("TARNEL_TEST_TOOLS_DIR")).filePath(name);
}

void installProgram(const QString &program, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QFile::copy does not overwrite an existing file, so a leftover copy is removed first.
    QFile::remove(path);
    if (!QFile::copy(program, path))
        throw std::runtime_error(("cannot copy " + program + " to " + path).toStdString());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

ToolFolder::ToolFolder(const QMap<QString, QString> &replaced)
{
    const QDir build(CompatState::binDir());
    for (const QString &name : build.entryList(QDir::Files | QDir::System)) {
        if (!replaced.contains(name) &&
            !QFile::link(build.absoluteFilePath(name), m_dir.filePath(name)))
            throw std::runtime_error(("cannot link the stand-in " + name).toStdString());
    }
    for (auto it = replaced.cbegin(); it != replaced.cend(); ++it)
        if (!it.value().isEmpty())
            installProgram(it.value(), m_dir.filePath(it.key()));
    // m_env is declared after m_dir, so it is destroyed first: the variable is restored before the
    // folder is deleted.
    m_env.emplace("TARNEL_COMPAT_BIN_DIR", QFile::encodeName(m_dir.path()));
}

EngineHarness::EngineHarness()
{
    QDir().mkpath(engineDir());
    QDir().mkpath(runDir());
}

EngineOptions EngineHarness::options(QStringList probeUrls) const
{
    EngineOptions o;
    o.engineDir = engineDir();
    o.runFileDir = runDir();
    // The path is captured by value, so the options stay usable after a copy outlives this call.
    o.logBase = [base = logBase()] { return std::optional<QString>(base); };
    o.probeUrls = std::move(probeUrls);
    return o;
}

void EngineHarness::installFakeCore()
{
    installProgram(testTool(QStringLiteral("fake_core_tool")),
                   QDir(engineDir()).filePath(QStringLiteral("tarnel-core")));
    // Only the fake core gets the record variable. The harness restores it when it is destroyed.
    m_recordEnv.emplace("TARNEL_FAKE_CORE_RECORD", recordFile().toUtf8());
}

void EngineHarness::installStandInCore()
{
    installProgram(QDir(qEnvironmentVariable("TARNEL_BUILD_DIR"))
                       .filePath(QStringLiteral("engine/tarnel-core")),
                   QDir(engineDir()).filePath(QStringLiteral("tarnel-core")));
}

QStringList EngineHarness::record() const
{
    QFile f(recordFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // If the fake core has not written the file yet, this returns an empty list. The run file's
    // content spans several lines, and blank lines are dropped.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList EngineHarness::calls(const QString &tool) const
{
    QStringList out;
    for (const CompatCall &c : compat.journal(tool))
        out << (QStringList{c.tool} + c.args).join(QLatin1Char(' '));
    return out;
}

namespace {
const QString kIs = QStringLiteral(
    "reg add HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings /v ");
}

QStringList regSetCalls(int port)
{
    return {
        QStringLiteral("reg add HKCU\\Software\\Tarnel /v tarnel_proxy_active /t REG_SZ /d 1 /f"),
        QStringLiteral("reg add HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce /v "
                       "TarnelProxyReset /t REG_SZ /d reg add \"HKCU\\Software\\Microsoft\\Windows"
                       "\\CurrentVersion\\Internet Settings\" /v ProxyEnable /t REG_DWORD /d 0 /f "
                       "/f"),
        kIs + QStringLiteral("ProxyServer /t REG_SZ /d 127.0.0.1:%1 /f").arg(port),
        kIs +
            QStringLiteral("ProxyOverride /t REG_SZ /d localhost;127.*;10.*;192.168.*;<local> /f"),
        kIs + QStringLiteral("ProxyEnable /t REG_DWORD /d 1 /f"),
    };
}

QStringList regClearCalls()
{
    // Proxying is switched off first, and only then are the marker and the RunOnce entry deleted.
    return {
        kIs + QStringLiteral("ProxyEnable /t REG_DWORD /d 0 /f"),
        QStringLiteral("reg delete HKCU\\Software\\Tarnel /v tarnel_proxy_active /f"),
        QStringLiteral("reg delete HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce /v "
                       "TarnelProxyReset /f"),
    };
}

} // namespace tarnel::test
