// The Windows tool stand-ins, the wininet library and the core launcher, run as real child
// processes against a private state; what they did is read back from the journal and the state.
#include "core/http.h"
#include "loopback/fixture_server.h"
#include "loopback/v2ray_node.h"
#include "tests/support/compat_state.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QNetworkProxy>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <csignal>

#include <memory>

using namespace tarnel;
using namespace tarnel::loopback;
using namespace tarnel::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The default exit of -1 also marks a run that did not start within 5 s, did not finish within 20
// s, or was ended by a signal. runTool returns this default unchanged in the first two cases, so
// an exit check fails instead of hanging the test.
struct ToolRun {
    int exit = -1;
    QString out;
    QString err;
};

// The tool is looked up by its bare name. By default it gets the test process's own environment.
// Tests pass a changed copy to add markers, such as TARNEL_COMPAT_ELEVATED, or to point a tool at
// another state.
ToolRun runTool(const QString &tool, const QStringList &args,
                const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(tool, args);
    // A tool still running here is ended by the QProcess destructor when runTool returns.
    if (!process.waitForStarted(5000) || !process.waitForFinished(20000))
        return {};
    // The exit code counts only on a normal exit. A tool that crashed gives -1, which no expected
    // code matches.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The client's "-EncodedCommand" form: Base64 of the script's UTF-16LE code units.
QString encodePs(const QString &script)
{
    // Two bytes per QChar, low byte first. For example, 'A' (0x0041) gives 41 00 and 'П' (U+041F)
    // gives 1F 04. Characters outside the BMP come out as the two surrogate units, as UTF-16 does.
    QByteArray bytes;
    for (const QChar c : script) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    // Base64 is plain ASCII, so reading it as Latin-1 is exact.
    return QString::fromLatin1(bytes.toBase64());
}

// PowerShell's quote characters: the apostrophe and the typographic single quotes.
const QString kPsQuotes = QStringLiteral("'\u2018\u2019\u201A\u201B");

// The content of a single-quoted PowerShell string: each quote character written twice.
QString psQuote(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        out += c;
        if (kPsQuotes.contains(c))
            out += c;
    }
    return out;
}

// The enable form puts psQuote(exe) between single quotes in a Register-ScheduledTask script; the
// disable form unregisters the task. Both run under try/catch with $ErrorActionPreference 'Stop',
// so any error, including removing a task that is absent, ends with exit 1 and success with exit
// 0. The tool refuses texts it does not recognise, so a change to these literals can turn a
// passing run into "unrecognised script".
QString autostartScript(bool enable, const QString &exe)
{
    const QString body =
        enable ? QStringLiteral("$user = \"$env:USERDOMAIN\\$env:USERNAME\"; $action = "
                                "New-ScheduledTaskAction -Execute '") +
                     psQuote(exe) +
                     QStringLiteral(
                         "' -Argument '--autostart'; $trigger = New-ScheduledTaskTrigger "
                         "-AtLogOn -User $user; $principal = New-ScheduledTaskPrincipal -UserId "
                         "$user -LogonType Interactive -RunLevel Highest; $settings = "
                         "New-ScheduledTaskSettingsSet -AllowStartIfOnBatteries "
                         "-DontStopIfGoingOnBatteries -ExecutionTimeLimit ([TimeSpan]::Zero); "
                         "Register-ScheduledTask -TaskName 'Tarnel' -Action $action -Trigger "
                         "$trigger -Principal $principal -Settings $settings -Force | Out-Null")
               : QStringLiteral("Unregister-ScheduledTask -TaskName 'Tarnel' -Confirm:$false");
    return QStringLiteral("$ErrorActionPreference = 'Stop'; try { ") + body +
           QStringLiteral("; exit 0 } catch { exit 1 }");
}

// The journal records this exact list, Base64 included, which is why a test can compare a
// journalled call with encodedArgs of the same script.
QStringList encodedArgs(const QString &script)
{
    return {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
            QStringLiteral("-EncodedCommand"), encodePs(script)};
}

// The plain-text form, used for the relaunch, the installer's RunAs form, the adapter clean-up and
// the elevation wrapper.
QStringList commandArgs(const QString &text)
{
    return {QStringLiteral("-NoProfile"), QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"),
            QStringLiteral("-Command"), text};
}

// Runs the script through a second PowerShell started with -Verb RunAs and -Wait, and exits with
// that child's exit code. By default the child is the full path of powershell in binDir. A bare
// name or another program is refused with "full path". The encoded script needs no quoting, since
// the Base64 alphabet has no apostrophe.
QStringList elevatedWrapperArgs(
    const QString &script,
    const QString &powershell = QDir(CompatState::binDir()).absoluteFilePath("powershell"))
{
    return commandArgs(
        QStringLiteral("$p = Start-Process -FilePath '") + psQuote(powershell) +
        QStringLiteral("' -ArgumentList '-NoProfile -NonInteractive -EncodedCommand ") +
        encodePs(script) +
        QStringLiteral("' -Verb RunAs -Wait -PassThru -WindowStyle Hidden; exit "
                       "$p.ExitCode"));
}

// A program that records how it was started: its arguments, one per line, and the answer of
// its own "net session", written whole to "started.txt" beside it. Without `executable` it is
// as a download leaves it: no execute bit.
QString writeRecorder(const QString &folder, bool executable = true)
{
    // mkpath makes the folder, including a name with apostrophes or spaces, before the file is
    // written.
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("program"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The record is written to started.tmp and then renamed in the same folder. A reader polling
    // for started.txt therefore sees either nothing or the whole text, never half of it. Started
    // with "--connect" from an elevated caller, it writes "--connect\nnet=0\n".
    file.write("#!/bin/sh\n"
               "dir=$(dirname \"$0\")\n"
               "{ printf '%s\\n' \"$@\"; net session >/dev/null 2>&1; echo \"net=$?\"; }"
               " > \"$dir/started.tmp\"\n"
               "mv \"$dir/started.tmp\" \"$dir/started.txt\"\n");
    file.close();
    // Only the owner bits are set, with the execute bit. A non-executable recorder keeps the
    // permissions the file was created with, which is how the installer test models a download.
    if (executable)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString startedRecord(const QString &program)
{
    // A missing record and an unwritten one both read as an empty string, so callers cannot tell
    // them apart.
    QFile file(QFileInfo(program).dir().filePath(QStringLiteral("started.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool waitStarted(const QString &program)
{
    // Polls until the record is non-empty or 10 s pass. A program started without -Wait may write
    // its record after the tool has already returned.
    return waitUntil([&] { return !startedRecord(program).isEmpty(); }, 10s);
}

// The key the proxy setting writes. It is shared by the reg tests, including the check that a
// refused REG_DWORD write left ProxyEnable absent.
const QString kInternetSettings =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

// Each test gets a fresh fixture: its own journal, registry and task list through state, and a
// scratch folder that is removed afterwards.
class CompatTools : public ::testing::Test {
  protected:
    CompatState state;
    QTemporaryDir scratch;
};

// ---------------------------------------------------------------------------------------- reg

TEST_F(CompatTools, RegAnswersEachOperationWithTheRealExitCode)
{
    // The long root name, the upper-case path and the upper-case value name in the steps below
    // must all reach this same key.
    const QString tarnelKey = QStringLiteral("HKCU\\Software\\Tarnel");
    const QString marker = QStringLiteral("tarnel_proxy_active");
    struct Step {
        QStringList args;
        int exit;
    };
    // The steps run in order, and each exit depends on the ones before. For example, the first
    // delete fails (1) because nothing was added yet, and the delete after the successful one
    // fails again. The last four are malformed: a DWORD of "abc", an unknown root "HKXX", a
    // truncated "add", and an unknown verb.
    const Step steps[] = {
        {{"query", tarnelKey, "/v", marker}, 1}, // nothing yet
        {{"delete", tarnelKey, "/v", marker, "/f"}, 1},
        {{"add", tarnelKey, "/v", marker, "/t", "REG_SZ", "/d", "1", "/f"}, 0},
        {{"query", tarnelKey, "/v", marker}, 0},
        // Key and value names ignore case; the long root name is the same key.
        {{"query", "HKEY_CURRENT_USER\\SOFTWARE\\tarnel", "/v", "TARNEL_PROXY_ACTIVE"}, 0},
        {{"query", tarnelKey, "/v", "other"}, 1},
        {{"query", tarnelKey}, 0},
        {{"query", "HKCU\\Software\\Missing"}, 1},
        {{"delete", tarnelKey, "/v", marker, "/f"}, 0},
        {{"query", tarnelKey, "/v", marker}, 1},
        {{"delete", tarnelKey, "/v", marker, "/f"}, 1},
        {{"add", kInternetSettings, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "abc", "/f"}, 1},
        {{"add", "HKXX\\Software\\Tarnel", "/v", marker, "/d", "1", "/f"}, 1},
        {{"add", tarnelKey, "/v"}, 1},
        {{"frobnicate", tarnelKey}, 1},
    };
    for (const Step &step : steps) {
        const ToolRun run = runTool(QStringLiteral("reg"), step.args);
        EXPECT_EQ(run.exit, step.exit) << step.args.join(' ').toStdString() << "\n"
                                       << run.err.toStdString();
    }
    // The runs are sequential, so journal order is run order. Failed calls are journalled too,
    // with their exit code, hence one entry per step.
    const auto calls = state.journal();
    ASSERT_EQ(static_cast<size_t>(calls.size()), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(calls[i], (CompatCall{"reg", steps[i].args, steps[i].exit}));
    // The refused "abc" write must not have left a ProxyEnable value behind.
    EXPECT_FALSE(state.registryValue(kInternetSettings, QStringLiteral("ProxyEnable")));
}

TEST_F(CompatTools, RegStoresWhatTheProxySettingWritesExactly)
{
    const QString runOnce =
        QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
    // The RunOnce value is a whole reg command with embedded double quotes and spaces. It must be
    // stored character for character.
    const QString reset =
        QStringLiteral("reg add \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion"
                       "\\Internet Settings\" /v ProxyEnable /t REG_DWORD /d 0 /f");
    // The bypass list holds semicolons and angle brackets, which must also survive unchanged.
    const QString bypass = QStringLiteral("localhost;127.*;10.*;192.168.*;<local>");
    const QList<QStringList> writes = {
        {"add", runOnce, "/v", "TarnelProxyReset", "/t", "REG_SZ", "/d", reset, "/f"},
        {"add", kInternetSettings, "/v", "ProxyServer", "/t", "REG_SZ", "/d", "127.0.0.1:50123",
         "/f"},
        {"add", kInternetSettings, "/v", "ProxyOverride", "/t", "REG_SZ", "/d", bypass, "/f"},
        {"add", kInternetSettings, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f"},
        {"add", kInternetSettings, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "0x0", "/f"},
    };
    for (const QStringList &args : writes)
        ASSERT_EQ(runTool(QStringLiteral("reg"), args).exit, 0) << args.join(' ').toStdString();

    EXPECT_EQ(state.registryValue(runOnce, QStringLiteral("TarnelProxyReset")), reset);
    EXPECT_EQ(state.registryValue(kInternetSettings, QStringLiteral("ProxyServer")),
              QStringLiteral("127.0.0.1:50123"));
    EXPECT_EQ(state.registryValue(kInternetSettings, QStringLiteral("ProxyOverride")), bypass);
    EXPECT_EQ(state.registryValue(kInternetSettings, QStringLiteral("ProxyEnable")),
              QStringLiteral("0"));
    EXPECT_EQ(state.registryType(kInternetSettings, QStringLiteral("ProxyEnable")),
              QStringLiteral("REG_DWORD"));

    const ToolRun query =
        runTool(QStringLiteral("reg"), {"query", kInternetSettings, "/v", "ProxyEnable"});
    // The query line uses four spaces between name, type and data, and prints the DWORD in hex.
    EXPECT_THAT(query.out.toStdString(), HasSubstr("ProxyEnable    REG_DWORD    0x0"));

    // A value a test put in place is what the tool finds.
    state.setRegistryValue(QStringLiteral("HKCU\\Software\\Tarnel"),
                           QStringLiteral("tarnel_proxy_active"), QStringLiteral("1"));
    EXPECT_EQ(runTool(QStringLiteral("reg"),
                      {"query", "HKCU\\Software\\Tarnel", "/v", "tarnel_proxy_active"})
                  .exit,
              0);
}

// Tools run at the same moment by different processes must not lose each other's changes.
TEST_F(CompatTools, RegKeepsEveryValueOfConcurrentWriters)
{
    // Sixteen reg processes are started without waiting between them, each writing its own value
    // name v0…v15. A read-modify-write race between them would show up as a missing value or a
    // missing journal line.
    constexpr int kWriters = 16;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < kWriters; ++i) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("reg"),
                       {"add", "HKCU\\Software\\Tarnel", "/v", QStringLiteral("v%1").arg(i), "/d",
                        QString::number(i), "/f"});
        writers.push_back(std::move(process));
    }
    for (auto &writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(20000));
        EXPECT_EQ(writer->exitCode(), 0);
    }
    for (int i = 0; i < kWriters; ++i) {
        EXPECT_EQ(state.registryValue(QStringLiteral("HKCU\\Software\\Tarnel"),
                                      QStringLiteral("v%1").arg(i)),
                  QString::number(i));
    }
    EXPECT_EQ(state.journal(QStringLiteral("reg")).size(), kWriters);
}

// ----------------------------------------------------------------------------------- taskkill

TEST_F(CompatTools, TaskkillEndsProcessesByImageNameWithOrWithoutExe)
{
    // A symlink to sleep named fake-core makes the process run under the name taskkill is asked
    // for.
    const QString sleepPath = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleepPath.isEmpty());
    const QString image = scratch.filePath(QStringLiteral("fake-core"));
    ASSERT_TRUE(QFile::link(sleepPath, image));

    // The ".exe" suffix is optional and case is ignored: all three spellings must end the process.
    for (const QString name : {"fake-core.exe", "fake-core", "FAKE-CORE.EXE"}) {
        SCOPED_TRACE(name.toStdString());
        QProcess victim;
        victim.start(image, {QStringLiteral("60")});
        ASSERT_TRUE(victim.waitForStarted(5000));

        const ToolRun kill = runTool(QStringLiteral("taskkill"), {"/F", "/IM", name});
        EXPECT_EQ(kill.exit, 0) << kill.err.toStdString();
        ASSERT_TRUE(victim.waitForFinished(5000)) << "the process was not ended";
        // /F kills by signal, which QProcess reports as a crash exit.
        EXPECT_EQ(victim.exitStatus(), QProcess::CrashExit);

        const ToolRun none = runTool(QStringLiteral("taskkill"), {"/F", "/IM", name});
        // 128 is the answer when no process matches, as the second kill finds the first already
        // gone.
        EXPECT_EQ(none.exit, 128);
    }
    // Never itself, although its own name matches.
    EXPECT_EQ(runTool(QStringLiteral("taskkill"), {"/F", "/IM", "taskkill.exe"}).exit, 128);
    // /F without /IM is a usage error, exit 1.
    EXPECT_EQ(runTool(QStringLiteral("taskkill"), {"/F"}).exit, 1);

    // A process of another state (another "user") is left alone.
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A separate state folder stands for another user. taskkill run in this test's state must not
    // see or end that process.
    env.insert(QStringLiteral("TARNEL_COMPAT_STATE"), scratch.filePath(QStringLiteral("other")));
    other.setProcessEnvironment(env);
    other.start(image, {QStringLiteral("60")});
    ASSERT_TRUE(other.waitForStarted(5000));
    EXPECT_EQ(runTool(QStringLiteral("taskkill"), {"/F", "/IM", "fake-core.exe"}).exit, 128);
    EXPECT_EQ(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished(5000);

    const auto calls = state.journal(QStringLiteral("taskkill"));
    // Nine calls: two per spelling for three spellings (6), plus taskkill.exe, plus /F alone, plus
    // the other-state attempt.
    ASSERT_EQ(calls.size(), 9);
    EXPECT_EQ(calls[0], (CompatCall{"taskkill", {"/F", "/IM", "fake-core.exe"}, 0}));
    EXPECT_EQ(calls[1], (CompatCall{"taskkill", {"/F", "/IM", "fake-core.exe"}, 128}));
}

// ------------------------------------------------------------------------ net and schtasks

TEST_F(CompatTools, NetSessionSucceedsOnlyForAnElevatedCaller)
{
    struct Case {
        const char *name;
        bool admin;
        bool marker;
        int exit;
    };
    // An elevated caller is either an administrator or a process carrying
    // TARNEL_COMPAT_ELEVATED=1. A plain user gets exit 2.
    const Case cases[] = {
        {"plain user", false, false, 2},
        {"administrator", true, false, 0},
        {"started through an accepted prompt", false, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.setAdmin(c.admin);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (c.marker)
            env.insert(QStringLiteral("TARNEL_COMPAT_ELEVATED"), QStringLiteral("1"));
        EXPECT_EQ(runTool(QStringLiteral("net"), {"session"}, env).exit, c.exit);
    }
    // Other net subcommands fail with 1 and are still journalled.
    EXPECT_EQ(runTool(QStringLiteral("net"), {"use"}).exit, 1);
    EXPECT_EQ(state.journal().last(), (CompatCall{"net", {"use"}, 1}));
}

TEST_F(CompatTools, SchtasksQueryAnswersFromTheTaskList)
{
    // Queried before any task exists, so exit 1. This call is also the first journal entry checked
    // at the end.
    EXPECT_EQ(runTool(QStringLiteral("schtasks"), {"/query", "/tn", "Tarnel"}).exit, 1);
    state.addTask(QStringLiteral("Tarnel"), QStringLiteral("/opt/tarnel/tarnel"),
                  QStringLiteral("--autostart"));
    EXPECT_EQ(runTool(QStringLiteral("schtasks"), {"/query", "/tn", "Tarnel"}).exit, 0);
    // Switches and task names ignore case.
    EXPECT_EQ(runTool(QStringLiteral("schtasks"), {"/Query", "/TN", "tarnel"}).exit, 0);
    EXPECT_EQ(runTool(QStringLiteral("schtasks"), {"/query", "/tn", "Other"}).exit, 1);
    // Only queries are answered. /create fails with 1.
    EXPECT_EQ(runTool(QStringLiteral("schtasks"), {"/create", "/tn", "Tarnel"}).exit, 1);
    EXPECT_EQ(state.journal().first(), (CompatCall{"schtasks", {"/query", "/tn", "Tarnel"}, 1}));
}

// ------------------------------------------------------------------------------- powershell

TEST_F(CompatTools, AutostartScriptsRegisterAndRemoveTheTask)
{
    // An apostrophe and Cyrillic letters in the path: doubled in the script, decoded from
    // UTF-16LE, recorded as the plain path.
    const QString exe = QStringLiteral("/home/o'brien/Программы/Tarnel/tarnel");
    // Administrator, so the script succeeds without the consent prompt.
    state.setAdmin(true);
    const ToolRun enable =
        runTool(QStringLiteral("powershell"), encodedArgs(autostartScript(true, exe)));
    ASSERT_EQ(enable.exit, 0) << enable.err.toStdString();
    ASSERT_EQ(state.tasks().size(), 1);
    EXPECT_EQ(state.tasks()[0].name, QStringLiteral("Tarnel"));
    // The recorded path is the plain one: the doubled apostrophe is undone and the Cyrillic
    // letters survive the UTF-16LE encoding.
    EXPECT_EQ(state.tasks()[0].execute, exe);
    EXPECT_EQ(state.tasks()[0].argument, QStringLiteral("--autostart"));
    EXPECT_EQ(runTool(QStringLiteral("schtasks"), {"/query", "/tn", "Tarnel"}).exit, 0);

    EXPECT_EQ(runTool(QStringLiteral("powershell"), encodedArgs(autostartScript(false, exe))).exit,
              0);
    EXPECT_TRUE(state.tasks().isEmpty());
    EXPECT_EQ(runTool(QStringLiteral("schtasks"), {"/query", "/tn", "Tarnel"}).exit, 1);
    // Removing a task that is not there fails, as the real script does.
    EXPECT_EQ(runTool(QStringLiteral("powershell"), encodedArgs(autostartScript(false, exe))).exit,
              1);

    // Three runs: enable (0), disable (0), and the failed second disable (1).
    const auto calls = state.journal(QStringLiteral("powershell"));
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].args, encodedArgs(autostartScript(true, exe)));
    EXPECT_EQ(calls[0].exit, 0);
    EXPECT_EQ(calls[2].exit, 1);
}

// PowerShell ends a single-quoted string at a typographic single quote as at an apostrophe,
// and takes two of them in a row for one: the stand-in reads the client's texts the same way.
TEST_F(CompatTools, TypographicSingleQuotesAreQuotesToo)
{
    state.setAdmin(true);
    // Five iterations, one per quote character in kPsQuotes.
    for (const QChar quote : kPsQuotes) {
        const QString exe = QStringLiteral("/home/o%1brien/tarnel").arg(quote);
        SCOPED_TRACE(exe.toStdString());
        // Every quote doubled: the task runs exactly that path.
        const ToolRun doubled =
            runTool(QStringLiteral("powershell"), encodedArgs(autostartScript(true, exe)));
        EXPECT_EQ(doubled.exit, 0) << doubled.err.toStdString();
        ASSERT_EQ(state.tasks().size(), 1);
        EXPECT_EQ(state.tasks()[0].execute.toStdString(), exe.toStdString());
        // One quote left single ends the string early: not a script the client sends.
        const QString broken = autostartScript(true, exe).replace(QString(2, quote), quote);
        const ToolRun refused = runTool(QStringLiteral("powershell"), encodedArgs(broken));
        EXPECT_EQ(refused.exit, 1);
        EXPECT_THAT(refused.err.toStdString(), HasSubstr("unrecognised script"));
        // The task is removed at the end of each iteration, so the next one again finds exactly
        // one task.
        EXPECT_EQ(
            runTool(QStringLiteral("powershell"), encodedArgs(autostartScript(false, exe))).exit,
            0);
    }
    // Two different quote characters in a row stand for the second one.
    const QString mixed =
        autostartScript(true, QStringLiteral("/opt/aXb"))
            .replace(QStringLiteral("aXb"), QStringLiteral("a\u2019'\u2018\u201Bb"));
    EXPECT_EQ(runTool(QStringLiteral("powershell"), encodedArgs(mixed)).exit, 0);
    ASSERT_EQ(state.tasks().size(), 1);
    EXPECT_EQ(state.tasks()[0].execute.toStdString(), "/opt/a'\u201Bb");
}

TEST_F(CompatTools, AutostartNeedsElevationDirectlyOrThroughTheConsentPrompt)
{
    const QString exe = QStringLiteral("/opt/tarnel/tarnel");
    struct Case {
        const char *name;
        bool admin;
        bool consent;
        bool wrapped;
        int exit;
    };
    // A direct run without elevation fails even with consent, because no prompt is involved. The
    // wrapped form depends only on the prompt's answer.
    const Case cases[] = {
        {"direct, not elevated", false, true, false, 1},
        {"wrapped, prompt declined", false, false, true, 1},
        {"wrapped, prompt accepted", false, true, true, 0},
        {"direct, elevated", true, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state per case, so the task and journal counts below cover this case alone.
        CompatState own; // a task list of its own for each case
        own.setAdmin(c.admin);
        own.setConsent(c.consent);
        const QString script = autostartScript(true, exe);
        const ToolRun run = runTool(QStringLiteral("powershell"),
                                    c.wrapped ? elevatedWrapperArgs(script) : encodedArgs(script));
        EXPECT_EQ(run.exit, c.exit) << run.err.toStdString();
        EXPECT_EQ(own.tasks().size(), c.exit == 0 ? 1 : 0);
        // The wrapped form starts a second PowerShell, yet the journal must hold exactly one line
        // for the call.
        ASSERT_EQ(own.journal().size(), 1) << "one call, one line, however it was carried out";
    }
}

TEST_F(CompatTools, ElevatedRelaunchStartsTheClientOnlyWithConsent)
{
    // The apostrophe in the folder name is doubled by psQuote and must be undone by the tool.
    const QString program = writeRecorder(scratch.filePath(QStringLiteral("it's here")));
    const QStringList relaunch =
        commandArgs(QStringLiteral("Start-Process -FilePath '") + psQuote(program) +
                    QStringLiteral("' -ArgumentList '--connect' -Verb RunAs"));

    state.setConsent(false);
    const ToolRun declined = runTool(QStringLiteral("powershell"), relaunch);
    EXPECT_EQ(declined.exit, 1);
    // A declined prompt gives exit 1 with "canceled by the user" on stderr, and the program never
    // starts.
    EXPECT_THAT(declined.err.toStdString(), HasSubstr("canceled by the user"));
    EXPECT_TRUE(startedRecord(program).isEmpty());

    state.setConsent(true);
    EXPECT_EQ(runTool(QStringLiteral("powershell"), relaunch).exit, 0);
    // Start-Process here has no -Wait, so the tool returns before the program has written its
    // record.
    ASSERT_TRUE(waitStarted(program));
    // Started detached with the argument, and elevated: its own "net session" succeeds.
    EXPECT_EQ(startedRecord(program), QStringLiteral("--connect\nnet=0\n"));

    // A path to no file: the start fails with exit 1.
    const QStringList missing = commandArgs(
        QStringLiteral("Start-Process -FilePath '") + scratch.filePath(QStringLiteral("nothing")) +
        QStringLiteral("' -ArgumentList '--connect' -Verb RunAs"));
    EXPECT_EQ(runTool(QStringLiteral("powershell"), missing).exit, 1);

    const auto calls = state.journal(QStringLiteral("powershell"));
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0], (CompatCall{"powershell", relaunch, 1}));
    EXPECT_EQ(calls[1], (CompatCall{"powershell", relaunch, 0}));
}

TEST_F(CompatTools, InstallerFormsStartTheInstallerSilently)
{
    // Cim asks Invoke-CimMethod to create the process and exits with its ReturnValue: 9 for a
    // missing installer and 2 for a file that cannot be run, per the table. RunAs goes through the
    // consent prompt.
    enum Form { Cim, RunAs };
    enum File { Program, Download, Missing, NoScript };
    struct Case {
        const char *name;
        Form form;
        bool admin;
        bool consent;
        File file;
        int exit;
        QString started; // what the installer recorded; empty: not started
    };
    const Case cases[] = {
        {"elevated, through WMI", Cim, true, false, Program, 0, "/S\nnet=0\n"},
        {"elevated, a download without the execute bit", Cim, true, false, Download, 0,
         "/S\nnet=0\n"},
        {"elevated, installer missing", Cim, true, false, Missing, 9, ""},
        {"elevated, neither executable nor a script", Cim, true, false, NoScript, 2, ""},
        {"consent prompt accepted", RunAs, false, true, Program, 0, "/S\nnet=0\n"},
        {"consent prompt accepted, a download", RunAs, false, true, Download, 0, "/S\nnet=0\n"},
        {"consent prompt declined", RunAs, false, false, Program, 1, ""},
    };
    // Each case gets a folder of its own, so a record left by an earlier case cannot satisfy
    // waitStarted.
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.setAdmin(c.admin);
        state.setConsent(c.consent);
        const QString folder =
            scratch.filePath(QStringLiteral("O'Brien's downloads %1").arg(index++));
        QString installer = QDir(folder).filePath(QStringLiteral("setup.exe"));
        if (c.file == Program || c.file == Download) {
            // A Download case is the recorder without its execute bit. It is still expected to
            // start and record "/S\nnet=0\n".
            installer = writeRecorder(folder, c.file == Program);
        } else if (c.file == NoScript) {
            QDir().mkpath(folder);
            QFile binary(installer);
            binary.open(QIODevice::WriteOnly);
            // A few bytes that are neither a shell script nor an executable, for the case that
            // must fail with 2.
            binary.write("MZ\x90\0");
        }
        const QString p = psQuote(installer);
        const QStringList args =
            c.form == Cim
                ? encodedArgs(
                      QStringLiteral("$ErrorActionPreference = 'Stop'; $r = Invoke-CimMethod "
                                     "-ClassName Win32_Process -MethodName Create -Arguments "
                                     "@{ CommandLine = '\"") +
                      p + QStringLiteral("\" /S' }; exit $r.ReturnValue"))
                : commandArgs(QStringLiteral("Start-Process -FilePath '") + p +
                              QStringLiteral("' -ArgumentList '/S' -Verb RunAs"));
        const ToolRun run = runTool(QStringLiteral("powershell"), args);
        EXPECT_EQ(run.exit, c.exit) << run.err.toStdString();
        if (!c.started.isEmpty()) {
            ASSERT_TRUE(waitStarted(installer));
            EXPECT_EQ(startedRecord(installer), c.started);
        } else {
            EXPECT_TRUE(startedRecord(installer).isEmpty());
        }
        // Each case's run must be the latest powershell line in the journal, with the same
        // arguments and exit.
        EXPECT_EQ(state.journal(QStringLiteral("powershell")).last(),
                  (CompatCall{"powershell", args, c.exit}));
    }
}

TEST_F(CompatTools, PowershellCarriesOutOnlyTheScriptsTheClientSends)
{
    // The clean-up text is recognised only verbatim: appending ";" already makes it unknown.
    const QString adapters = QStringLiteral(
        "Get-PnpDevice -Class Net -ErrorAction SilentlyContinue | Where-Object { $_.InstanceId "
        "-like 'SWD\\WINTUN\\*' -and $_.FriendlyName -like 'Tarnel*' } | ForEach-Object { pnputil "
        "/remove-device $_.InstanceId | Out-Null }");
    const QString unknown = QStringLiteral("unrecognised script");
    struct Case {
        const char *name;
        QStringList args;
        int exit;
        // An empty reason makes HasSubstr match any stderr, so the successful case checks nothing
        // there.
        QString reason; // part of the message on stderr when it fails
    };
    const Case cases[] = {
        {"adapter clean-up", commandArgs(adapters), 0, {}},
        {"adapter clean-up, changed", commandArgs(adapters + QStringLiteral(";")), 1, unknown},
        {"anything else", commandArgs(QStringLiteral("Remove-Item -Recurse C:\\")), 1, unknown},
        {"Base64 that is not",
         {"-NoProfile", "-NonInteractive", "-EncodedCommand", "%%%"},
         1,
         QStringLiteral("malformed")},
        {"odd byte count",
         {"-NoProfile", "-NonInteractive", "-EncodedCommand", "YWJj"},
         1,
         QStringLiteral("malformed")},
        {"no script", {"-NoProfile"}, 1, QStringLiteral("no script")},
        // Start-Process would look a bare name up in the current folder as well.
        {"elevated PowerShell by a bare name",
         elevatedWrapperArgs(QStringLiteral("exit 0"), QStringLiteral("powershell")), 1,
         QStringLiteral("full path")},
        {"elevated program other than PowerShell",
         elevatedWrapperArgs(QStringLiteral("exit 0"), QStringLiteral("/tmp/powershell.cmd")), 1,
         QStringLiteral("full path")},
        // A path whose apostrophe was not doubled ends the string early.
        {"apostrophe left single",
         commandArgs(QStringLiteral("Start-Process -FilePath '/home/o'brien/tarnel' "
                                    "-ArgumentList '--connect' -Verb RunAs")),
         1, unknown},
    };
    // Consent is given, so the two wrapper cases fail only because of the path rule, not a
    // declined prompt.
    state.setConsent(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool(QStringLiteral("powershell"), c.args);
        EXPECT_EQ(run.exit, c.exit);
        EXPECT_THAT(run.err.toStdString(), HasSubstr(c.reason.toStdString()));
        EXPECT_EQ(state.journal().last(), (CompatCall{"powershell", c.args, c.exit}));
    }
    // pnputil's remove-device, which the clean-up calls, succeeds.
    EXPECT_EQ(runTool(QStringLiteral("pnputil"), {"/remove-device", "SWD\\WINTUN\\X"}).exit, 0);
}

// ---------------------------------------------------------------------------------- wininet

TEST_F(CompatTools, WininetRecordsEachNotification)
{
    QLibrary library(QDir(CompatState::binDir()).filePath(QStringLiteral("libwininet.so")));
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    using SetOption = int (*)(void *, unsigned long, void *, unsigned long);
    const auto setOption = reinterpret_cast<SetOption>(library.resolve("InternetSetOptionW"));
    ASSERT_NE(setOption, nullptr);
    EXPECT_EQ(setOption(nullptr, 39, nullptr, 0), 1);
    EXPECT_EQ(setOption(nullptr, 37, nullptr, 0), 1);
    // ElementsAre requires exactly these two entries in call order, each recording the option
    // number as its only argument and exit 0. No tool ran before in this test.
    EXPECT_THAT(state.journal(), ElementsAre(CompatCall{"InternetSetOptionW", {"39"}, 0},
                                             CompatCall{"InternetSetOptionW", {"37"}, 0}));
}

// ----------------------------------------------------------------------------- core launcher

QString launcherPath()
{
    // The launcher is found through TARNEL_BUILD_DIR, so the test needs that variable set to the
    // build folder.
    return QDir(qEnvironmentVariable("TARNEL_BUILD_DIR"))
        .filePath(QStringLiteral("engine/tarnel-core"));
}

HttpRequest probeRequest(const FixtureServer &target)
{
    HttpRequest request;
    request.url = QUrl(target.baseUrl() + QStringLiteral("/generate_204"));
    // Each probe is bounded at 2 s, so one slow answer cannot use up the whole retry window.
    request.limit = 2s;
    return request;
}

// Probes through the core until the first answer of 204, while the core runs. Until the core
// listens, each probe is refused at once.
QCoro::Task<HttpResponse> firstAnswer(HttpClient &client, HttpRequest request, const QProcess &core)
{
    QElapsedTimer clock;
    clock.start();
    HttpResponse response;
    // The loop stops after 15 s or once the core has exited, and is checked only between probes,
    // so it can run to about 17 s. That stays inside the 20 s that runSync allows. The last
    // response is returned even if it is not 204.
    while (clock.elapsed() < 15000 && core.state() != QProcess::NotRunning) {
        response = co_await client.send(request);
        if (response.status == 204)
            break;
    }
    co_return response;
}

QString procText(qint64 pid, const char *entry)
{
    // An entry of a process that has gone, or is unreadable, gives an empty string. cmdline
    // separates its arguments with NUL bytes, hence only a prefix check on it.
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST_F(CompatTools, CoreLauncherFailsAtOnceWithoutAReadableConfiguration)
{
    ASSERT_TRUE(QFile::exists(launcherPath()));
    const QString notJson = scratch.filePath(QStringLiteral("broken.json"));
    QFile file(notJson);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"inbounds\": [");
    file.close();
    struct Case {
        const char *name;
        QStringList args;
    };
    // A missing file, broken JSON, and arguments without "run" must each fail with a positive
    // exit. A hang would hit runTool's 20 s wait and give -1, which also fails.
    const Case cases[] = {
        {"missing file", {"run", "-c", scratch.filePath(QStringLiteral("absent.json"))}},
        {"not JSON", {"run", "-c", notJson}},
        {"no run command", {"-c", notJson}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // stdin stays an open pipe, as the engine's QProcess leaves it: no hang either way.
        const ToolRun run = runTool(launcherPath(), c.args);
        EXPECT_GT(run.exit, 0);
        // Every failure message carries the "tarnel-core: " prefix on stderr.
        EXPECT_THAT(run.err.toStdString(), HasSubstr("tarnel-core: "));
    }
}

// The launcher adapts the client's run configuration ("quic" in sniffing) and carries traffic
// to a local 204 endpoint through a real node server; the core it leaves is found by taskkill.
TEST_F(CompatTools, CoreLauncherCarriesTrafficAndAnswersToItsImageName)
{
    // Skipped rather than failed where no v2ray server is installed.
    if (!V2rayNodeServer::available())
        GTEST_SKIP() << "v2ray is not installed";
    V2rayNodeServer node;
    ASSERT_TRUE(node.waitListening());
    FixtureServer target;
    target.route("/generate_204", FixtureResponse::text(204, {}));

    // The run configuration listens for HTTP and SOCKS on these two ports. The client below talks
    // to the HTTP one.
    const quint16 httpPort = closedPort();
    const quint16 socksPort = closedPort();
    const QString runFile = scratch.filePath(QStringLiteral("tarnel-run.json"));
    QFile file(runFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(
        browsersOnlyRunConfig(node.nodeConfig(), httpPort, socksPort).dump()));
    file.close();

    QProcess core;
    // The core runs from the launcher's own folder.
    core.setWorkingDirectory(QFileInfo(launcherPath()).absolutePath());
    // The kernel sends SIGKILL to the core if the test process dies, so a crashed test leaves no
    // core running.
    core.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    core.start(launcherPath(), {"run", "-c", runFile});
    ASSERT_TRUE(core.waitForStarted(5000));

    HttpClient client(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), httpPort));
    // runSync drives the coroutine for at most 20 s.
    const HttpResponse response = runSync(firstAnswer(client, probeRequest(target), core), 20s);
    // If the core died, its output is printed to show why.
    ASSERT_EQ(core.state(), QProcess::Running) << core.readAllStandardOutput().toStdString();
    EXPECT_EQ(response.status, 204);
    // Exactly one request reached the target: probes made before the core listened were refused
    // and never arrived.
    EXPECT_EQ(target.requestCount("/generate_204"), 1);

    // The same process became v2ray and keeps the core's name.
    EXPECT_EQ(procText(core.processId(), "comm").trimmed(), QStringLiteral("v2ray"));
    // taskkill later finds this process as tarnel-core.exe although comm reads v2ray, so its name
    // match must not rest on comm alone.
    EXPECT_TRUE(procText(core.processId(), "cmdline").startsWith(QStringLiteral("tarnel-core")));
    // The configuration was read once: the run file may go while the core keeps running.
    ASSERT_TRUE(QFile::remove(runFile));

    const ToolRun kill = runTool(QStringLiteral("taskkill"), {"/F", "/IM", "tarnel-core.exe"});
    // Killing by the launcher's image name must end the running core, and a second attempt finds
    // nothing (128).
    EXPECT_EQ(kill.exit, 0) << kill.err.toStdString();
    EXPECT_TRUE(core.waitForFinished(5000));
    EXPECT_EQ(runTool(QStringLiteral("taskkill"), {"/F", "/IM", "tarnel-core.exe"}).exit, 128);
}

} // namespace
