// The user's system proxy through the "reg" stand-in and the wininet stand-in: exact calls and
// their order, the file registry after each step, and the clean-up at start-up.
#include "core/windows_engine.h"

#include "tests/support/engine_harness.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {
// Registry key paths spelled exactly as the engine passes them to "reg". The journal comparisons
// below fail on any difference in case or backslashes.
const QString kIs =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
const QString kRunOnce =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
const QString kTarnel = QStringLiteral("HKCU\\Software\\Tarnel");
// The whole reg command the engine stores under RunOnce, which turns ProxyEnable back to 0. The
// set must write it verbatim, and the clear must delete it again.
const QString kReset = QStringLiteral(
    "reg add \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\" /v "
    "ProxyEnable /t REG_DWORD /d 0 /f");

// Keeps only each journal entry's argument list, in order, so that a whole call sequence can be
// compared with one EXPECT_EQ.
QList<QStringList> argsOf(const QList<CompatCall> &calls)
{
    QList<QStringList> out;
    for (const CompatCall &c : calls)
        out << c.args;
    return out;
}

// Keeps only the tool names, so the count and order of calls are checked apart from their
// arguments.
QStringList toolsOf(const QList<CompatCall> &calls)
{
    QStringList out;
    for (const CompatCall &c : calls)
        out << c.tool;
    return out;
}
} // namespace

TEST(SystemProxy, SetAndClearWithExactCallsInOrder)
{
    EngineHarness h;
    WindowsEngine engine(h.options());
    runSync(EngineSteps::setSystemProxy(engine, 50123));

    const QList<CompatCall> set = h.compat.journal();
    EXPECT_EQ(toolsOf(set), (QStringList{"reg", "reg", "reg", "reg", "reg", "InternetSetOptionW",
                                         "InternetSetOptionW"}));
    // In the expected order, the marker under kTarnel and the RunOnce reset come before the three
    // proxy values. ProxyEnable is written last.
    EXPECT_EQ(argsOf(set.mid(0, 5)),
              (QList<QStringList>{
                  {"add", kTarnel, "/v", "tarnel_proxy_active", "/t", "REG_SZ", "/d", "1", "/f"},
                  {"add", kRunOnce, "/v", "TarnelProxyReset", "/t", "REG_SZ", "/d", kReset, "/f"},
                  {"add", kIs, "/v", "ProxyServer", "/t", "REG_SZ", "/d", "127.0.0.1:50123", "/f"},
                  {"add", kIs, "/v", "ProxyOverride", "/t", "REG_SZ", "/d",
                   "localhost;127.*;10.*;192.168.*;<local>", "/f"},
                  {"add", kIs, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f"},
              }));
    // Each InternetSetOptionW call carries a single numeric option, and the order 39 then 37 is
    // part of what is checked.
    EXPECT_EQ(set[5].args, QStringList{"39"});
    EXPECT_EQ(set[6].args, QStringList{"37"});
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyServer"), QStringLiteral("127.0.0.1:50123"));
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("1"));
    EXPECT_EQ(h.compat.registryType(kIs, "ProxyEnable"), QStringLiteral("REG_DWORD"));
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyOverride"),
              QStringLiteral("localhost;127.*;10.*;192.168.*;<local>"));
    EXPECT_EQ(h.compat.registryValue(kTarnel, "tarnel_proxy_active"), QStringLiteral("1"));
    EXPECT_EQ(h.compat.registryValue(kRunOnce, "TarnelProxyReset"), kReset);

    // Emptying the journal here leaves only the clear's own calls for the checks that follow.
    h.compat.clearJournal();
    runSync(EngineSteps::clearSystemProxy(engine));
    const QList<CompatCall> clear = h.compat.journal();
    EXPECT_EQ(toolsOf(clear),
              (QStringList{"reg", "reg", "reg", "InternetSetOptionW", "InternetSetOptionW"}));
    EXPECT_EQ(argsOf(clear.mid(0, 3)),
              (QList<QStringList>{
                  {"add", kIs, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "0", "/f"},
                  {"delete", kTarnel, "/v", "tarnel_proxy_active", "/f"},
                  {"delete", kRunOnce, "/v", "TarnelProxyReset", "/f"},
              }));
    EXPECT_EQ(clear[3].args, QStringList{"39"});
    EXPECT_EQ(clear[4].args, QStringList{"37"});
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("0"));
    // The clear only sets ProxyEnable to 0. ProxyServer still holds the port from the set.
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyServer"), QStringLiteral("127.0.0.1:50123"));
    EXPECT_EQ(h.compat.registryValue(kTarnel, "tarnel_proxy_active"), std::nullopt);
    EXPECT_EQ(h.compat.registryValue(kRunOnce, "TarnelProxyReset"), std::nullopt);
    EXPECT_TRUE(engine.logLines().isEmpty());

    // A second clear deletes values that are gone: "reg" fails, which is harmless.
    h.compat.clearJournal();
    runSync(EngineSteps::clearSystemProxy(engine));
    // Entry 1 is the delete of the marker, which is already gone, so reg exits non-zero.
    // clearSystemProxy must still return rather than throw, or runSync would not get here.
    EXPECT_NE(h.compat.journal(QStringLiteral("reg")).at(1).exit, 0);
}

TEST(SystemProxy, WithoutWininetTheRegistryChangesAndOneLineIsLogged)
{
    EngineHarness h;
    // While noLibrary lives, libwininet.so has no content, so the notification cannot be made.
    ToolFolder noLibrary({{QStringLiteral("libwininet.so"), {}}});
    WindowsEngine engine(h.options());
    runSync(EngineSteps::setSystemProxy(engine, 40000));
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("1"));
    // No InternetSetOptionW entry is journaled, yet the registry is written and the set does not
    // throw.
    EXPECT_TRUE(h.compat.journal(QStringLiteral("InternetSetOptionW")).isEmpty());
    ASSERT_EQ(engine.logLines().size(), 1);
    EXPECT_TRUE(
        engine.logLines()[0].startsWith(QStringLiteral("Не удалось уведомить систему о прокси: ")));
    // The prefix is 39 characters long, so a length over 40 needs at least two characters of
    // reason after it.
    EXPECT_GT(engine.logLines()[0].size(), 40);
}

TEST(SystemProxy, RestoreAfterRestartClearsOnlyWhenTheMarkerIsThere)
{
    // Runs the same start-up twice, each time with a fresh harness: once with the marker and
    // RunOnce entry present, once without.
    for (const bool marker : {true, false}) {
        EngineHarness h;
        // ProxyEnable is 1 in both runs, so the outcome depends only on the marker.
        h.compat.setRegistryValue(kIs, "ProxyEnable", "1", "REG_DWORD");
        h.compat.setRegistryValue(kIs, "ProxyServer", "127.0.0.1:1234");
        if (marker) {
            h.compat.setRegistryValue(kTarnel, "tarnel_proxy_active", "1");
            h.compat.setRegistryValue(kRunOnce, "TarnelProxyReset", kReset);
        }
        // A core left behind by an earlier run.
        const QString stale = h.dir.filePath(QStringLiteral("old/tarnel-core"));
        installProgram(testTool(QStringLiteral("fake_core_tool")), stale);
        // The stale core is started with QProcess outside the engine, so only
        // restoreAfterRestart's taskkill can end it.
        QProcess old;
        old.start(stale, {});
        ASSERT_TRUE(old.waitForStarted());

        WindowsEngine engine(h.options());
        runSync(engine.restoreAfterRestart());
        EXPECT_TRUE(waitUntil([&] { return old.state() == QProcess::NotRunning; }));

        const QList<CompatCall> calls = h.compat.journal(QStringLiteral("reg"));
        ASSERT_GE(calls.size(), 1);
        // The marker query always comes first. Without the marker it is the only reg call (1).
        // With the marker, the three clear calls follow it (4).
        EXPECT_EQ(calls[0].args, (QStringList{"query", kTarnel, "/v", "tarnel_proxy_active"}));
        EXPECT_EQ(h.compat.journal(QStringLiteral("taskkill")).size(), 1);
        if (marker) {
            EXPECT_EQ(calls.size(), 4);
            EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("0"));
            EXPECT_EQ(h.compat.registryValue(kTarnel, "tarnel_proxy_active"), std::nullopt);
            EXPECT_EQ(h.compat.registryValue(kRunOnce, "TarnelProxyReset"), std::nullopt);
        } else {
            EXPECT_EQ(calls.size(), 1);
            EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("1"));
        }
        // ProxyServer is left alone in both runs.
        EXPECT_EQ(h.compat.registryValue(kIs, "ProxyServer"), QStringLiteral("127.0.0.1:1234"));
    }
}

TEST(SystemProxy, AMissingRegToolFailsTheSet)
{
    EngineHarness h;
    // Unlike a missing wininet library, which only logs a line, a missing reg makes the set throw.
    ToolFolder noTools({{QStringLiteral("reg"), {}}});
    WindowsEngine engine(h.options());
    EXPECT_THROW(runSync(EngineSteps::setSystemProxy(engine, 1)), std::exception);
}
