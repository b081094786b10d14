// Elevation and autostart: Windows tools run as child processes; their exit code is the only
// answer they give.
#include "core/child_process.h"
#include "core/system_tools.h"
#include "core/windows_engine.h"

#include <QCoreApplication>
#include <QDir>

namespace tarnel {

namespace {
const QString kTaskName = QStringLiteral("Tarnel");

QCoro::Task<int> run(QString tool, QStringList args)
{
    co_return co_await runTool(ChildSpec{toolPath(tool), std::move(args), {}, {}});
}
} // namespace

QString WindowsEngine::selfExecutable() const
{
    if (!m_options.selfExecutable.isEmpty())
        return m_options.selfExecutable;
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

QCoro::Task<bool> WindowsEngine::isElevated()
{
    // "net session" needs administrator rights and fails without them.
    co_return co_await run(QStringLiteral("net"), {QStringLiteral("session")}) == 0;
}

QCoro::Task<bool> WindowsEngine::relaunchElevated() const
{
    const QString command = QStringLiteral("Start-Process -FilePath '") +
                            escapeForSingleQuotes(selfExecutable()) +
                            QStringLiteral("' -ArgumentList '--connect' -Verb RunAs");
    const int code = co_await run(QStringLiteral("powershell"),
                                  {QStringLiteral("-NoProfile"), QStringLiteral("-WindowStyle"),
                                   QStringLiteral("Hidden"), QStringLiteral("-Command"), command});
    co_return code == 0;
}

QCoro::Task<bool> WindowsEngine::isAutostartEnabled()
{
    // A query that cannot run found no task: start-up and the switch go on with "off".
    int code = -1;
    try {
        code = co_await run(QStringLiteral("schtasks"),
                            {QStringLiteral("/query"), QStringLiteral("/tn"), kTaskName});
    } catch (const ChildStartError &) {
    }
    co_return code == 0;
}

QCoro::Task<bool> WindowsEngine::setAutostart(bool enable) const
{
    const QString encoded = encodePowerShell(autostartScript(enable, selfExecutable()));
    QStringList args;
    if (co_await isElevated()) {
        args = {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                QStringLiteral("-EncodedCommand"), encoded};
    } else {
        // A hidden elevated PowerShell behind the consent prompt; its exit code is passed on. It
        // is named by its full path: Start-Process would look a bare name up in the current
        // folder too.
        args = {QStringLiteral("-NoProfile"), QStringLiteral("-WindowStyle"),
                QStringLiteral("Hidden"), QStringLiteral("-Command"),
                QStringLiteral("$p = Start-Process -FilePath '") +
                    escapeForSingleQuotes(toolPath(QStringLiteral("powershell"))) +
                    QStringLiteral("' -ArgumentList '-NoProfile -NonInteractive -EncodedCommand ") +
                    encoded +
                    QStringLiteral("' -Verb RunAs -Wait -PassThru -WindowStyle Hidden; exit "
                                   "$p.ExitCode")};
    }
    co_return co_await run(QStringLiteral("powershell"), args) == 0;
}

QString WindowsEngine::encodePowerShell(const QString &script)
{
    QByteArray bytes;
    bytes.reserve(script.size() * 2);
    for (const QChar unit : script) {
        const char16_t u = unit.unicode();
        bytes.append(char(u & 0xff));
        bytes.append(char(u >> 8));
    }
    return QString::fromLatin1(bytes.toBase64());
}

QString WindowsEngine::escapeForSingleQuotes(const QString &text)
{
    // PowerShell ends a single-quoted string at any of these, not only at the apostrophe.
    static const QString quotes = QStringLiteral("'\u2018\u2019\u201A\u201B");
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        out += c;
        if (quotes.contains(c))
            out += c;
    }
    return out;
}

QString WindowsEngine::autostartScript(bool enable, const QString &exePath)
{
    QString body;
    if (enable) {
        body = QStringLiteral("$user = \"$env:USERDOMAIN\\$env:USERNAME\"; $action = "
                              "New-ScheduledTaskAction -Execute '") +
               escapeForSingleQuotes(exePath) +
               QStringLiteral("' -Argument '--autostart'; $trigger = New-ScheduledTaskTrigger "
                              "-AtLogOn -User $user; $principal = New-ScheduledTaskPrincipal "
                              "-UserId $user -LogonType Interactive -RunLevel ") +
               QStringLiteral("Highest") +
               QStringLiteral("; $settings = New-ScheduledTaskSettingsSet -AllowStartIfOnBatteries "
                              "-DontStopIfGoingOnBatteries -ExecutionTimeLimit ([TimeSpan]::Zero); "
                              "Register-ScheduledTask -TaskName '") +
               kTaskName +
               QStringLiteral("' -Action $action -Trigger $trigger -Principal $principal "
                              "-Settings $settings -Force | Out-Null");
    } else {
        body = QStringLiteral("Unregister-ScheduledTask -TaskName 'Tarnel' -Confirm:$false");
    }
    return QStringLiteral("$ErrorActionPreference = 'Stop'; try { ") + body +
           QStringLiteral("; exit 0 } catch { exit 1 }");
}

} // namespace tarnel
