// Elevation and autostart through the Windows tool stand-ins: the exact PowerShell forms, the
// consent prompt both ways, a program path with an apostrophe; and the tarnelctl helpers.
#include "core/windows_engine.h"

#include "tests/support/compat_state.h"
#include "tests/support/engine_harness.h"
#include "tests/support/tarnelctl_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// Reverses encodePowerShell for the checks below: Base64 back to bytes, then those bytes read as
// UTF-16 code units, so the unit count is half the byte count.
QString decodePowerShell(const QString &encoded)
{
    const QByteArray bytes = QByteArray::fromBase64(encoded.toLatin1());
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                              bytes.size() / 2);
}

// A client executable whose folder name holds an apostrophe. Started through the consent
// prompt, it records its arguments in `marker`.
struct ClientCopy {
    QTemporaryDir dir;
    QString exe;
    QString marker;
    // Held as an optional because the marker path exists only once `dir` does, inside the
    // constructor body, where emplace sets the variable.
    std::optional<ScopedEnv> env;
    ScopedEnv lifetime{"TARNEL_FAKE_CORE_LIFETIME_MS", QByteArray("100")}; // no stray copies
    // The program lands one level down, at `folder`/tarnel. The default folder name holds two
    // apostrophes, and the quote-character test passes other quote characters in their place.
    explicit ClientCopy(const QString &folder = QStringLiteral("O'Brien's apps"))
    {
        exe = dir.filePath(folder + QStringLiteral("/tarnel"));
        marker = dir.filePath(QStringLiteral("started.txt"));
        // Child processes inherit this process's environment, so once TARNEL_FAKE_CORE_RECORD is
        // set, a copy started later writes its arguments to `marker`.
        installProgram(testTool(QStringLiteral("fake_core_tool")), exe);
        env.emplace("TARNEL_FAKE_CORE_RECORD", marker.toUtf8());
    }
    // Only the program path and a logBase that returns no path are filled in; every other option
    // keeps its default.
    EngineOptions options() const
    {
        EngineOptions o;
        o.selfExecutable = exe;
        o.logBase = [] { return std::optional<QString>(); };
        return o;
    }
};

// `exitCode` must point to writable storage. The return value is the helper's standard output
// decoded as UTF-8.
QString runCtl(const QStringList &args, int *exitCode)
{
    const auto run = tarnel::test::runTarnelctl(args);
    *exitCode = run.exitCode;
    return QString::fromUtf8(run.out);
}

} // namespace

// Two bytes per UTF-16 unit, so "abc" gives six bytes and eight Base64 characters, and an empty
// string encodes to an empty one.
TEST(PowerShellText, EncodesUtf16LittleEndianInBase64)
{
    EXPECT_EQ(WindowsEngine::encodePowerShell(QStringLiteral("abc")), QStringLiteral("YQBiAGMA"));
    EXPECT_EQ(WindowsEngine::encodePowerShell(QString()), QString());
    for (const QString &text :
         {QStringLiteral("Привет, мир"), QStringLiteral("emoji 😀 ok"),
          WindowsEngine::autostartScript(true, QStringLiteral("C:\\x.exe"))}) {
        const QString encoded = WindowsEngine::encodePowerShell(text);
        // QString::size counts UTF-16 units, so the emoji, a surrogate pair, counts as two units
        // and four bytes, and the check still holds.
        EXPECT_EQ(QByteArray::fromBase64(encoded.toLatin1()).size(), text.size() * 2);
        EXPECT_EQ(decodePowerShell(encoded), text);
    }
    // "П" is U+041F: low byte first.
    EXPECT_EQ(
        QByteArray::fromBase64(WindowsEngine::encodePowerShell(QStringLiteral("П")).toLatin1()),
        QByteArray("\x1f\x04", 2));
}

// The enable script builds a logon-triggered task running at the highest level, with the program
// path inside single quotes and its apostrophe written twice.
TEST(PowerShellText, AutostartScriptsWithTheQuoteDoubled)
{
    EXPECT_EQ(
        WindowsEngine::autostartScript(true,
                                       QStringLiteral("C:\\Program Files\\O'Brien\\Tarnel.exe")),
        QStringLiteral(
            "$ErrorActionPreference = 'Stop'; try { $user = \"$env:USERDOMAIN\\$env:USERNAME\"; "
            "$action = New-ScheduledTaskAction -Execute 'C:\\Program Files\\O''Brien\\Tarnel.exe' "
            "-Argument '--autostart'; $trigger = New-ScheduledTaskTrigger -AtLogOn -User $user; "
            "$principal = New-ScheduledTaskPrincipal -UserId $user -LogonType Interactive "
            "-RunLevel Highest; $settings = New-ScheduledTaskSettingsSet -AllowStartIfOnBatteries "
            "-DontStopIfGoingOnBatteries -ExecutionTimeLimit ([TimeSpan]::Zero); "
            "Register-ScheduledTask -TaskName 'Tarnel' -Action $action -Trigger $trigger "
            "-Principal $principal -Settings $settings -Force | Out-Null; exit 0 } catch { exit 1 "
            "}"));
    // The disable form is given a path but never uses it: it only unregisters the task by name and
    // exits 1 if that throws.
    EXPECT_EQ(WindowsEngine::autostartScript(false, QStringLiteral("C:\\O'Brien\\Tarnel.exe")),
              QStringLiteral("$ErrorActionPreference = 'Stop'; try { Unregister-ScheduledTask "
                             "-TaskName 'Tarnel' -Confirm:$false; exit 0 } catch { exit 1 }"));
}

TEST(PowerShellText, TypographicSingleQuotesAreDoubledLikeTheApostrophe)
{
    // The path holds U+2018, U+2019, U+201A, U+201B and a plain apostrophe, and each must come out
    // doubled.
    const QString script = WindowsEngine::autostartScript(
        true, QStringLiteral("C:\\\u2018a\u2019 \u201Ab\u201B'.exe"));
    EXPECT_TRUE(script.contains(QStringLiteral(
        "-Execute 'C:\\\u2018\u2018a\u2019\u2019 \u201A\u201Ab\u201B\u201B''.exe' ")))
        << script.toStdString();
}

// PowerShell closes a single-quoted string at any of its quote characters; a path holding one
// still names the program, as the stand-in (as strict as PowerShell) shows.
TEST(Elevation, AnyQuoteCharacterInTheProgramPathIsCarriedThrough)
{
    // Five quote characters: the plain apostrophe and four typographic ones. Each pass builds its
    // own compat state, client copy and engine, so counts such as tasks().size() cover that pass
    // only.
    for (const QChar quote : QStringLiteral("'\u2018\u2019\u201A\u201B")) {
        const QString folder = QStringLiteral("O%1Brien%1s apps").arg(quote);
        SCOPED_TRACE(folder.toStdString());
        CompatState compat;
        compat.setAdmin(true);
        compat.setConsent(true);
        ClientCopy client(folder);
        WindowsEngine engine(client.options());
        EXPECT_TRUE(runSync(engine.setAutostart(true)));
        ASSERT_EQ(compat.tasks().size(), 1);
        // The registered program must equal the real path, which shows that the doubled quotes
        // were turned back into single ones on the way.
        EXPECT_EQ(compat.tasks()[0].execute, client.exe);

        EXPECT_TRUE(runSync(engine.relaunchElevated()));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(client.marker); }));
        QFile f(client.marker);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // relaunchElevated starts the copy with --connect as its first argument, and the marker
        // records that.
        EXPECT_TRUE(f.readAll().startsWith("arg=--connect\n"));
    }
}

TEST(Elevation, NetSessionDecides)
{
    // isElevated makes exactly one call, "net session", and its answer follows the admin setting
    // in both cases.
    for (const bool admin : {true, false}) {
        CompatState compat;
        compat.setAdmin(admin);
        EXPECT_EQ(runSync(WindowsEngine::isElevated()), admin);
        const auto calls = compat.journal();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].tool, QStringLiteral("net"));
        EXPECT_EQ(calls[0].args, QStringList{QStringLiteral("session")});
    }
}

// Accepting or refusing the prompt produces the same single powershell call. Only the result and
// whether the copy starts differ, and both apostrophes of the default folder appear doubled.
TEST(Elevation, RelaunchGoesThroughTheConsentPrompt)
{
    for (const bool accept : {true, false}) {
        CompatState compat;
        compat.setConsent(accept);
        ClientCopy client;
        WindowsEngine engine(client.options());
        EXPECT_EQ(runSync(engine.relaunchElevated()), accept);
        const auto calls = compat.journal(QStringLiteral("powershell"));
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].args,
                  (QStringList{"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                               "Start-Process -FilePath '" +
                                   QDir(client.dir.path()).filePath("O''Brien''s apps/tarnel") +
                                   "' -ArgumentList '--connect' -Verb RunAs"}));
        if (accept) {
            // The copy really starts, with "--connect".
            ASSERT_TRUE(waitUntil([&] { return QFile::exists(client.marker); }));
            QFile f(client.marker);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll().startsWith("arg=--connect\n"));
        } else {
            // On refusal nothing is started, so the marker is checked at once without waiting.
            EXPECT_FALSE(QFile::exists(client.marker));
        }
    }
}

TEST(Elevation, PrepareEndsTheApplicationOnlyAfterASuccessfulRelaunch)
{
    struct Case {
        ConnectMode mode;
        bool admin;
        bool consent;
        std::optional<QString> result; // nullopt with `exits`: never completes
        bool exits;
        QStringList tools;
    };
    // Traced: systemProxy runs no tool and yields nullopt. tun as admin runs only net and yields
    // nullopt. tun without admin, with consent refused, runs net then powershell and yields
    // kElevationDeniedText. With consent given, exitApplication(0) is called.
    const Case cases[] = {
        {ConnectMode::systemProxy, false, false, std::nullopt, false, {}},
        {ConnectMode::tun, true, false, std::nullopt, false, {"net"}},
        {ConnectMode::tun,
         false,
         false,
         WindowsEngine::kElevationDeniedText,
         false,
         {"net", "powershell"}},
        {ConnectMode::tun, false, true, std::nullopt, true, {"net", "powershell"}},
    };
    for (const Case &c : cases) {
        CompatState compat;
        compat.setAdmin(c.admin);
        compat.setConsent(c.consent);
        ClientCopy client;
        EngineOptions o = client.options();
        QList<int> exitCodes;
        // Records the exit code instead of ending the test process.
        o.exitApplication = [&exitCodes](int code) { exitCodes << code; };
        WindowsEngine engine(o);
        if (c.exits) {
            // Detached rather than awaited, because in this case prepare never completes; the test
            // waits for the recorded exit code instead.
            detach(engine.prepare(c.mode));
            ASSERT_TRUE(waitUntil([&] { return !exitCodes.isEmpty(); }));
            EXPECT_EQ(exitCodes, QList<int>{0});
        } else {
            EXPECT_EQ(runSync(engine.prepare(c.mode)), c.result);
            EXPECT_TRUE(exitCodes.isEmpty());
        }
        QStringList tools;
        // The journal keeps call order, so the expected lists also check that net runs before
        // powershell.
        for (const CompatCall &call : compat.journal())
            tools << call.tool;
        EXPECT_EQ(tools, c.tools);
    }
}

TEST(Autostart, ElevatedRunsTheEncodedScriptDirectly)
{
    CompatState compat;
    compat.setAdmin(true);
    ClientCopy client;
    WindowsEngine engine(client.options());
    EXPECT_FALSE(runSync(WindowsEngine::isAutostartEnabled()));
    // Drops the calls made by the query above, so later journal reads see only what setAutostart
    // and the following queries run.
    compat.clearJournal();

    EXPECT_TRUE(runSync(engine.setAutostart(true)));
    const auto calls = compat.journal(QStringLiteral("powershell"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].args, (QStringList{"-NoProfile", "-NonInteractive", "-EncodedCommand",
                                          WindowsEngine::encodePowerShell(
                                              WindowsEngine::autostartScript(true, client.exe))}));
    const auto tasks = compat.tasks();
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0].name, QStringLiteral("Tarnel"));
    EXPECT_EQ(tasks[0].execute, client.exe); // the doubled quote decoded back to one
    EXPECT_EQ(tasks[0].argument, QStringLiteral("--autostart"));
    EXPECT_TRUE(runSync(WindowsEngine::isAutostartEnabled()));
    // isAutostartEnabled asks schtasks for the task by name; last() is the query just made.
    EXPECT_EQ(compat.journal(QStringLiteral("schtasks")).last().args,
              (QStringList{"/query", "/tn", "Tarnel"}));

    EXPECT_TRUE(runSync(engine.setAutostart(false)));
    EXPECT_FALSE(runSync(WindowsEngine::isAutostartEnabled()));
    // Removing a task that is not there fails, as the real script does.
    EXPECT_FALSE(runSync(engine.setAutostart(false)));
}

// Without elevation, the same encoded script runs inside an elevated powershell started with
// RunAs, -Wait and -PassThru, and its exit code becomes the outer one. The inner program is the
// powershell in CompatState::binDir().
TEST(Autostart, NotElevatedWrapsTheScriptBehindTheConsentPrompt)
{
    for (const bool accept : {true, false}) {
        CompatState compat;
        compat.setConsent(accept);
        ClientCopy client;
        WindowsEngine engine(client.options());
        EXPECT_EQ(runSync(engine.setAutostart(true)), accept);
        const auto calls = compat.journal(QStringLiteral("powershell"));
        ASSERT_EQ(calls.size(), 1);
        const QString encoded =
            WindowsEngine::encodePowerShell(WindowsEngine::autostartScript(true, client.exe));
        EXPECT_EQ(calls[0].args,
                  (QStringList{"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                               "$p = Start-Process -FilePath '" +
                                   QDir(CompatState::binDir()).absoluteFilePath("powershell") +
                                   "' -ArgumentList '-NoProfile -NonInteractive -EncodedCommand " +
                                   encoded +
                                   "' -Verb RunAs -Wait -PassThru -WindowStyle Hidden; exit "
                                   "$p.ExitCode"}));
        // A refused prompt leaves no task, and the query then reports autostart as off.
        EXPECT_EQ(compat.tasks().size(), accept ? 1 : 0);
        EXPECT_EQ(runSync(WindowsEngine::isAutostartEnabled()), accept);
    }
}

// Elevation cannot be assumed either way without "net"; a task query that cannot run found no
// task, so that start-up and the settings switch go on.
TEST(Autostart, AMissingToolIsAnErrorForElevationAndNoTaskForTheQuery)
{
    // With both tools replaced, the two calls part ways: the task query returns false while
    // isElevated throws.
    ToolFolder noTools({{QStringLiteral("schtasks"), {}}, {QStringLiteral("net"), {}}});
    EXPECT_FALSE(runSync(WindowsEngine::isAutostartEnabled()));
    EXPECT_THROW(runSync(WindowsEngine::isElevated()), std::exception);
}

TEST(Tarnelctl, EncodePsAndAutostartScript)
{
    int code = -1;
    EXPECT_EQ(runCtl({"encode-ps", "abc"}, &code), QStringLiteral("YQBiAGMA\n"));
    EXPECT_EQ(code, 0);
    // Text that starts with dashes is still taken as the text to encode, not as an option.
    EXPECT_EQ(runCtl({"encode-ps", "--Привет"}, &code),
              WindowsEngine::encodePowerShell(QStringLiteral("--Привет")) + "\n");
    EXPECT_EQ(code, 0);
    const QString exe = QStringLiteral("C:\\O'Brien\\Tarnel.exe");
    EXPECT_EQ(runCtl({"autostart-script", "--enable", exe}, &code),
              WindowsEngine::autostartScript(true, exe) + "\n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(runCtl({"autostart-script", "--disable", exe}, &code),
              WindowsEngine::autostartScript(false, exe) + "\n");
    EXPECT_EQ(code, 0);
    // Each malformed form exits with code 2: no text, neither --enable nor --disable, and both
    // flags at once.
    for (const QStringList &bad : {QStringList{"encode-ps"}, QStringList{"autostart-script", exe},
                                   QStringList{"autostart-script", "--enable", "--disable", exe}}) {
        runCtl(bad, &code);
        EXPECT_EQ(code, 2) << bad.join(' ').toStdString();
    }
}
