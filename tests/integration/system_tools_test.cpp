// Where the Windows tools are taken from: full paths under the system folder on Windows, the
// application's own stand-ins here; programs of the same names on PATH or in the current folder
// never run.
#include "core/system_tools.h"
#include "core/updater.h"
#include "core/windows_engine.h"

#include "tests/support/engine_harness.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// The current folder for one scope.
class ScopedCurrentDir {
  public:
    // Keeps the current folder before switching; the destructor switches back, so later tests see
    // the folder they started with.
    explicit ScopedCurrentDir(const QString &dir) : m_saved(QDir::currentPath())
    {
        QDir::setCurrent(dir);
    }
    ~ScopedCurrentDir() { QDir::setCurrent(m_saved); }

  private:
    QString m_saved;
};

} // namespace

// Tools are the system folder joined with the name and ".exe"; powershell lives under
// WindowsPowerShell\v1.0, and a trailing backslash on the folder is not doubled.
TEST(SystemTools, WindowsToolsLiveUnderTheSystemFolder)
{
    struct Case {
        const char *systemDir;
        const char *tool;
        const char *path;
    };
    const Case cases[] = {
        {"C:\\Windows\\system32", "reg", "C:\\Windows\\system32\\reg.exe"},
        {"C:\\Windows\\system32", "taskkill", "C:\\Windows\\system32\\taskkill.exe"},
        {"C:\\Windows\\system32", "schtasks", "C:\\Windows\\system32\\schtasks.exe"},
        {"C:\\Windows\\system32", "net", "C:\\Windows\\system32\\net.exe"},
        {"C:\\Windows\\system32", "powershell",
         "C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe"},
        {"D:\\WINNT\\System32\\", "powershell",
         "D:\\WINNT\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"},
        {"D:\\WINNT\\System32\\", "net", "D:\\WINNT\\System32\\net.exe"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(windowsToolPath(QString::fromUtf8(c.systemDir), QString::fromUtf8(c.tool)),
                  QString::fromUtf8(c.path))
            << c.systemDir << " " << c.tool;
}

TEST(SystemTools, StandInsLiveInTheCompatFolder)
{
    EXPECT_EQ(standInToolPath(QStringLiteral("/opt/tarnel/compat-bin"), QStringLiteral("reg")),
              QStringLiteral("/opt/tarnel/compat-bin/reg"));
    ScopedEnv bin("TARNEL_COMPAT_BIN_DIR", QByteArray("/opt/tarnel/compat-bin"));
    EXPECT_EQ(toolPath(QStringLiteral("powershell")),
              QStringLiteral("/opt/tarnel/compat-bin/powershell"));
}

// Programs named like the tools, first on PATH and in the current folder, note every start.
TEST(SystemTools, ToolsOfTheSameNameElsewhereNeverRun)
{
    // Tool calls go to the harness's compat layer, which records them; consent is refused so the
    // elevation paths stop at the prompt.
    EngineHarness h;
    h.installFakeCore();
    h.compat.setConsent(false);
    QTemporaryDir planted;
    const QString ran = planted.filePath(QStringLiteral("ran.txt"));
    // Each planted script appends its own path and arguments to ran.txt, so any start leaves a
    // trace.
    for (const char *name : {"reg", "powershell", "taskkill", "schtasks", "net"}) {
        QFile script(planted.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$0 $*\" >> '" + QFile::encodeName(ran) + "'\nexit 0\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // An empty entry stands for the current folder.
    ScopedEnv path("PATH", QFile::encodeName(planted.path()) + "::" + qgetenv("PATH"));
    ScopedCurrentDir current(planted.path());

    EngineOptions o = h.options();
    // The executable path given to the engine, used by the autostart and elevation calls below.
    o.selfExecutable = h.dir.filePath(QStringLiteral("Tarnel.exe"));
    WindowsEngine engine(o);
    // Every entry point that runs a tool is exercised in turn, including the updater, whose
    // install must fail.
    EXPECT_FALSE(runSync(WindowsEngine::isElevated()));
    EXPECT_FALSE(runSync(WindowsEngine::isAutostartEnabled()));
    EXPECT_FALSE(runSync(engine.setAutostart(true)));
    EXPECT_FALSE(runSync(engine.relaunchElevated()));
    runSync(engine.start(ConnectMode::systemProxy, nlohmann::ordered_json::object()));
    runSync(engine.stop());
    runSync(engine.restoreAfterRestart());
    Updater updater;
    EXPECT_THROW(runSync(updater.install(h.dir.filePath(QStringLiteral("setup.exe")))),
                 UpdateException);

    // No ran.txt means no planted script was started.
    EXPECT_FALSE(QFile::exists(ran)) << "a planted tool ran";
    QStringList tools;
    for (const CompatCall &call : h.compat.journal())
        if (!tools.contains(call.tool))
            tools << call.tool;
    tools.sort();
    EXPECT_EQ(tools, (QStringList{"InternetSetOptionW", "net", "powershell", "reg", "schtasks",
                                  "taskkill"}));
    // The elevated PowerShell behind the consent prompt is named by its full path as well.
    const QList<CompatCall> powershell = h.compat.journal(QStringLiteral("powershell"));
    ASSERT_FALSE(powershell.isEmpty());
    // The last argument of the first PowerShell call is the wrapper script, which must start the
    // elevated PowerShell by the same full path.
    const QString wrapper = powershell[0].args.last();
    EXPECT_TRUE(wrapper.startsWith(QStringLiteral("$p = Start-Process -FilePath '") +
                                   toolPath(QStringLiteral("powershell")) + "' -ArgumentList '"))
        << wrapper.toStdString();
}
