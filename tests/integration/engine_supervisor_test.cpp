// The core supervisor with a fake core: how the core is started, what its output and exit
// lead to, stop, the run file's life, and whole-computer mode as far as it runs here.
#include "core/child_process.h"
#include "core/windows_engine.h"

#include "loopback/fixture_server.h"
#include "tests/support/engine_harness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>

using namespace tarnel;
using namespace tarnel::loopback;
using namespace tarnel::test;

namespace {

// Builds a minimal vmess config whose single outbound, tagged "proxy", points at host. host is
// pasted into the raw JSON text, so it must not contain quotes.
nlohmann::ordered_json node(const std::string &host = "127.0.0.1")
{
    return nlohmann::ordered_json::parse(R"({"remarks":"test","outbounds":[{"tag":"proxy",
        "protocol":"vmess","settings":{"vnext":[{"address":")" +
                                         host + R"(","port":1,
        "users":[{"id":"00000000-0000-0000-0000-000000000001","alterId":0}]}]}}]})");
}

// The fake core writes its run file's JSON on a line that starts with "config=". mid(7) skips that
// seven-character prefix. When no such line exists, the function returns a null JSON value.
nlohmann::ordered_json recordedConfig(const QStringList &record)
{
    for (const QString &line : record)
        if (line.startsWith(QLatin1String("config=")))
            return nlohmann::ordered_json::parse(line.mid(7).toStdString());
    return {};
}

// Returns the port of the first inbound with the given protocol, or -1. The tests' EXPECT_GT(...,
// 0) checks then catch a missing inbound.
int inboundPort(const nlohmann::ordered_json &config, const std::string &protocol)
{
    for (const auto &in : config["inbounds"])
        if (in["protocol"] == protocol)
            return in["port"].get<int>();
    return -1;
}

// The state letter sits two characters after the last ')', and lastIndexOf is used because the
// command name may itself contain parentheses. For example, "812 (tarnel-core) S 1 ..." yields
// 'S', so the process counts as alive. A zombie 'Z', or an unreadable stat file, counts as gone.
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return !text.mid(text.lastIndexOf(')') + 2, 1).startsWith('Z');
}

} // namespace

TEST(Supervisor, StartsTheCoreAsTheContractSaysAndLogsItsLines)
{
    EngineHarness h;
    h.installFakeCore();
    // stdout mixes \r\n, a lone \r and \n line ends, plus one invalid UTF-8 byte. The checks below
    // expect five separate lines, with the bad byte shown as U+FFFD.
    ScopedEnv out("TARNEL_FAKE_CORE_STDOUT", QByteArray("one\r\ntwo\rthree\nпять \xff!\n"));
    // A stderr line containing "Failed to setup adapter" is what makes adapterError equal
    // kAdapterFailureText.
    ScopedEnv err("TARNEL_FAKE_CORE_STDERR", QByteArray("warn: Failed to setup adapter\r\n"));
    EngineOptions o = h.options();
    o.timings.runFileLifetime = 60s; // the file is inspected below
    WindowsEngine engine(o);
    runSync(engine.start(ConnectMode::systemProxy, node()));

    // Another program's "taskkill /IM tarnel-core.exe" on this machine shows up here as an exit.
    ASSERT_TRUE(waitUntil([&] { return !h.record().isEmpty(); }))
        << engine.logLines().join('\n').toStdString();
    const QStringList record = h.record();
    // The record lists the core's arguments, then its working directory and asset directory. Both
    // directories are expected to be the engine directory.
    EXPECT_EQ(record.mid(0, 5), (QStringList{"arg=run", "arg=-c", "arg=" + h.runFile(),
                                             "cwd=" + h.engineDir(), "asset=" + h.engineDir()}));
    const auto config = recordedConfig(record);
    const int httpPort = inboundPort(config, "http");
    const int socksPort = inboundPort(config, "socks");
    EXPECT_GT(httpPort, 0);
    EXPECT_GT(socksPort, 0);
    // The http and socks inbounds get different ports, and proxyAddress below points at the http
    // one.
    EXPECT_NE(httpPort, socksPort);
    // The run file holds node credentials: the user's alone, and compact JSON as written.
    const auto perms = QFileInfo(h.runFile()).permissions();
    EXPECT_TRUE(perms.testFlag(QFile::ReadOwner));
    // A non-zero result would mean some group or other read/write bit is set.
    EXPECT_FALSE(perms &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
    QFile run(h.runFile());
    ASSERT_TRUE(run.open(QIODevice::ReadOnly));
    // Comparing bytes with config.dump() requires the compact form, with no indentation and no
    // trailing newline.
    EXPECT_EQ(run.readAll().toStdString(), config.dump());

    ASSERT_TRUE(engine.process());
    EXPECT_EQ(engine.proxyAddress(), QStringLiteral("127.0.0.1:%1").arg(httpPort));
    // A systemProxy start has no TUN name.
    EXPECT_EQ(engine.tunName(), std::nullopt);
    EXPECT_EQ(engine.activeMode(), ConnectMode::systemProxy);

    ASSERT_TRUE(waitUntil([&] { return engine.logLines().size() >= 5; }))
        << engine.logLines().join('|').toStdString();
    QStringList lines = engine.logLines();
    // Only the first three stdout lines are checked in order. The rest are checked with contains,
    // because stdout and stderr lines may interleave.
    EXPECT_EQ(lines.mid(0, 3).join('|'), QStringLiteral("one|two|three"))
        << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("пять \uFFFD!")));
    EXPECT_TRUE(lines.contains(QStringLiteral("warn: Failed to setup adapter")));
    EXPECT_EQ(engine.adapterError(), WindowsEngine::kAdapterFailureText);

    // Before the core: the stale-core kill; no adapter clean-up in this mode; then the proxy.
    const QStringList calls = h.calls();
    // calls[0] is the stale-core kill, and the next five are the reg calls of the proxy set for
    // the http port.
    ASSERT_GE(calls.size(), 6);
    EXPECT_EQ(calls[0], QStringLiteral("taskkill /F /IM tarnel-core.exe"));
    EXPECT_EQ(calls.mid(1, 5), regSetCalls(httpPort));
    EXPECT_TRUE(h.calls(QStringLiteral("powershell")).isEmpty());

    // A new start clears the adapter error of the last one.
    qunsetenv("TARNEL_FAKE_CORE_STDERR");
    // This start runs while the first core is still up, and it must reset adapterError because
    // stderr is now empty.
    runSync(engine.start(ConnectMode::systemProxy, node()));
    EXPECT_EQ(engine.adapterError(), std::nullopt);
    runSync(engine.stop());
}

TEST(Supervisor, StopEndsTheCoreSilentlyAndClearsTheProxy)
{
    EngineHarness h;
    h.installFakeCore();
    WindowsEngine engine(h.options());
    int exits = 0;
    // onExit counts how many times a core exit is reported.
    engine.onExit = [&exits] { ++exits; };

    h.compat.clearJournal();
    QElapsedTimer idle;
    idle.start();
    // A stop with no core running must return within a second and run no external tool.
    runSync(engine.stop()); // idle: nothing to do
    EXPECT_LT(idle.elapsed(), 1000);
    EXPECT_TRUE(h.calls().isEmpty());

    runSync(engine.start(ConnectMode::systemProxy, node()));
    const qint64 pid = engine.process()->pid();
    const int port = engine.proxyAddress()->section(':', 1).toInt();
    h.compat.clearJournal();
    runSync(engine.stop());
    EXPECT_FALSE(alive(pid));
    EXPECT_EQ(engine.process(), nullptr);
    EXPECT_EQ(engine.proxyAddress(), std::nullopt);
    EXPECT_EQ(engine.activeMode(), std::nullopt);
    // stop runs the reg clear sequence, which leaves ProxyServer holding the old port.
    EXPECT_EQ(h.calls(QStringLiteral("reg")), regClearCalls());
    EXPECT_EQ(
        h.compat.registryValue(
            "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", "ProxyServer"),
        QStringLiteral("127.0.0.1:%1").arg(port));
    // Give a late exit event every chance to show up.
    QEventLoop().processEvents();
    waitUntil([] { return false; }, 200ms);
    // An end caused by stop must not reach onExit, nor leave a core-exit line in the log.
    EXPECT_EQ(exits, 0);
    for (const QString &line : engine.logLines())
        EXPECT_FALSE(line.startsWith(QStringLiteral("Ядро завершилось"))) << line.toStdString();
}

TEST(Supervisor, ACoreThatIgnoresPoliteSignalsIsStillEnded)
{
    EngineHarness h;
    h.installFakeCore();
    // In ignore-term mode the fake core ignores termination signals.
    ScopedEnv mode("TARNEL_FAKE_CORE_MODE", QByteArray("ignore-term"));
    WindowsEngine engine(h.options());
    runSync(engine.start(ConnectMode::tun, node()));
    const qint64 pid = engine.process()->pid();
    // An existing record means the core has set its signal handlers, so stop's polite signal is
    // really ignored rather than landing before them.
    ASSERT_TRUE(waitUntil([&] { return !h.record().isEmpty(); })); // its handlers are set
    QElapsedTimer clock;
    clock.start();
    runSync(engine.stop());
    // Under 4000 ms shows the core was forced to end rather than waited out.
    EXPECT_LT(clock.elapsed(), 4000); // forced, not waited out
    EXPECT_FALSE(alive(pid));
}

// On Windows a forced end only starts the end: a core held by a driver (the adapter being torn
// down) can outlive it for a while. Here SIGKILL cannot be ignored, so the forced end is asked
// for and does not happen; the rest of stop runs as it does for the user.
TEST(Supervisor, StopWaitsFourSecondsForACoreThatDoesNotEndAndNoLonger)
{
    EngineHarness h;
    h.installFakeCore();
    EngineOptions o = h.options(); // the product's 4 s
    int asked = 0;
    // terminateCore only counts here, so the forced end never happens and the core keeps running.
    o.terminateCore = [&asked](ChildProcess &) { ++asked; };
    WindowsEngine engine(o);
    int exits = 0;
    engine.onExit = [&exits] { ++exits; };
    runSync(engine.start(ConnectMode::systemProxy, node()));
    const qint64 pid = engine.process()->pid();

    QElapsedTimer clock;
    clock.start();
    // The 30 s runSync limit leaves room above stop's own 4 s wait.
    runSync(engine.stop(), 30s);
    EXPECT_EQ(asked, 1);
    // 3990 ms allows 10 ms of timer slack below the 4 s wait, and 10000 ms bounds it from above.
    EXPECT_GE(clock.elapsed(), 3990);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(engine.process(), nullptr);
    EXPECT_EQ(engine.proxyAddress(), std::nullopt);
    EXPECT_EQ(engine.activeMode(), std::nullopt);
    // The engine lets go of it; it ends later without announcing an exit of its own.
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }));
    // With a predicate that is always false, waitUntil simply pauses for 200 ms.
    waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(exits, 0);
}

TEST(Supervisor, StopWaitsAtMostItsLimitForAnExit)
{
    // A child that has not been asked to end stands for one that does not end when asked.
    ChildProcess child;
    // The fake core is started with no arguments or other settings, and it keeps running until it
    // is killed.
    runSync(child.start(ChildSpec{testTool(QStringLiteral("fake_core_tool")), {}, {}, {}}));
    QElapsedTimer clock;
    clock.start();
    // waitForExit returns false once 300 ms pass without an exit. The bounds 290 and 3000 ms allow
    // for timer slack.
    EXPECT_FALSE(runSync(child.waitForExit(300ms)));
    EXPECT_GE(clock.elapsed(), 290);
    EXPECT_LT(clock.elapsed(), 3000);
    child.kill();
    EXPECT_TRUE(runSync(child.waitForExit(5s)));
}

TEST(Supervisor, ACoreThatExitsAtOnceIsReportedOnceAndCleansUp)
{
    EngineHarness h;
    h.installFakeCore();
    // In exit:3 mode the fake core exits at once with code 3.
    ScopedEnv mode("TARNEL_FAKE_CORE_MODE", QByteArray("exit:3"));
    EngineOptions o = h.options();
    o.timings.runFileLifetime = 60s; // only the exit may remove the file here
    WindowsEngine engine(o);
    int exits = 0;
    engine.onExit = [&exits] { ++exits; };
    runSync(engine.start(ConnectMode::systemProxy, node()));
    ASSERT_TRUE(waitUntil([&] { return engine.process() == nullptr; }));
    // The exit must be logged exactly once with its code, and onExit must be called exactly once.
    EXPECT_EQ(engine.logLines().count(QStringLiteral("Ядро завершилось, код 3")), 1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(engine.proxyAddress(), std::nullopt);
    EXPECT_EQ(engine.activeMode(), ConnectMode::systemProxy); // kept after an exit on its own
    EXPECT_FALSE(QFile::exists(h.runFile()));
    // Whatever the interleaving of the set and the clear, the proxy ends up off.
    const QString is =
        QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    EXPECT_TRUE(waitUntil([&] {
        // Either spelling of a zero ProxyEnable is accepted.
        return h.compat.registryValue(is, "ProxyEnable") == QStringLiteral("0x0") ||
               h.compat.registryValue(is, "ProxyEnable") == QStringLiteral("0");
    }));
    EXPECT_TRUE(waitUntil(
        [&] { return !h.compat.registryValue("HKCU\\Software\\Tarnel", "tarnel_proxy_active"); }));
    // With no core running, checkInternet reports false.
    EXPECT_FALSE(runSync(engine.checkInternet()));
}

TEST(Supervisor, ACoreThatCannotBeStartedTakesItsRunFileWithIt)
{
    EngineHarness h;
    // A core file that is there but cannot be run.
    QFile core(QDir(h.engineDir()).filePath(QStringLiteral("tarnel-core")));
    ASSERT_TRUE(core.open(QIODevice::WriteOnly));
    core.write("not a program");
    core.close();
    core.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    EngineOptions o = h.options();
    o.timings.runFileLifetime = 60s;
    WindowsEngine engine(o);
    ASSERT_TRUE(engine.coreInstalled());
    for (const ConnectMode mode : {ConnectMode::systemProxy, ConnectMode::tun}) {
        // In each mode, the start throws ChildStartError and still deletes the run file it wrote.
        EXPECT_THROW(runSync(engine.start(mode, node())), ChildStartError);
        EXPECT_FALSE(QFile::exists(h.runFile()));
        EXPECT_EQ(engine.process(), nullptr);
    }
}

TEST(Supervisor, TheTwoLocalPortsAreNeverTheSame)
{
    EngineHarness h;
    h.installFakeCore();
    EngineOptions o = h.options();
    o.timings.runFileLifetime = 60s;
    // The system may hand out the port it has just taken back.
    QList<quint16> draws{41000, 41000, 41000, 41001};
    o.localPort = [&draws] { return draws.takeFirst(); };
    WindowsEngine engine(o);
    runSync(engine.start(ConnectMode::systemProxy, node()));
    ASSERT_TRUE(waitUntil([&] { return !h.record().isEmpty(); }));
    const auto config = recordedConfig(h.record());
    EXPECT_EQ(inboundPort(config, "http"), 41000);
    EXPECT_EQ(inboundPort(config, "socks"), 41001);
    EXPECT_EQ(engine.proxyAddress(), QStringLiteral("127.0.0.1:41000"));
    EXPECT_TRUE(draws.isEmpty());
    runSync(engine.stop());
}

TEST(Supervisor, CoreLinesNeverShowTheNodesSecrets)
{
    EngineHarness h;
    h.installFakeCore();
    // Four outbounds of different protocols, each holding a different kind of secret field.
    auto config = nlohmann::ordered_json::parse(R"({"outbounds":[
        {"tag":"a","protocol":"vless","settings":{"vnext":[{"address":"1.2.3.4","port":1,
          "users":[{"id":"0c9f2c1e-7d4b-4e7a-9a51-2f7b1d0e6a11","encryption":"none"}]}]},
         "streamSettings":{"security":"reality","realitySettings":{"publicKey":"PuBkEy-Reality-x9",
           "shortId":"6ba85179e30d4fc2"}}},
        {"tag":"b","protocol":"trojan","settings":{"servers":[{"address":"5.6.7.8","port":2,
          "password":"hunter2-trojan"}]}},
        {"tag":"c","protocol":"socks","settings":{"servers":[{"address":"9.9.9.9","port":3,
          "users":[{"user":"socks-login","pass":"socks-pass-77"}]}]}},
        {"tag":"d","protocol":"wireguard","settings":{"secretKey":"wg-Secret+Key/=",
          "peers":[{"publicKey":"wg-peer-key","preSharedKey":"wg-psk-value"}]}}]})");
    const QStringList secrets{"0c9f2c1e-7d4b-4e7a-9a51-2f7b1d0e6a11",
                              "PuBkEy-Reality-x9",
                              "6ba85179e30d4fc2",
                              "hunter2-trojan",
                              "socks-login",
                              "socks-pass-77",
                              "wg-Secret+Key/=",
                              "wg-peer-key",
                              "wg-psk-value"};
    // Each secret is printed inside "rejected <secret>!". The upper-case form of the id is printed
    // too, since masking must ignore case.
    QByteArray printed;
    for (const QString &secret : secrets)
        printed += "rejected " + secret.toUtf8() + "!\n";
    printed += "upper case: 0C9F2C1E-7D4B-4E7A-9A51-2F7B1D0E6A11\n";
    ScopedEnv out("TARNEL_FAKE_CORE_STDOUT", printed);
    ScopedEnv err("TARNEL_FAKE_CORE_STDERR", QByteArray("id hunter2-trojan\n"));
    WindowsEngine engine(h.options());
    runSync(engine.start(ConnectMode::tun, config));
    // Waits for 9 secret lines, the upper-case line and the stderr line: 11 in all.
    ASSERT_TRUE(waitUntil([&] { return engine.logLines().size() >= secrets.size() + 2; }))
        << engine.logLines().join('\n').toStdString();
    runSync(engine.stop());

    // Both the log file on disk and the in-memory lines are searched, ignoring case.
    QFile file(*engine.logPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    for (const QString &secret : secrets) {
        EXPECT_FALSE(written.contains(secret, Qt::CaseInsensitive)) << secret.toStdString();
        EXPECT_FALSE(engine.logLines().join('\n').contains(secret, Qt::CaseInsensitive))
            << secret.toStdString();
    }
    // Only the secret is replaced by "***"; the text around it stays.
    EXPECT_TRUE(engine.logLines().contains(QStringLiteral("rejected ***!")));
    EXPECT_TRUE(engine.logLines().contains(QStringLiteral("upper case: ***")));
    EXPECT_TRUE(engine.logLines().contains(QStringLiteral("id ***")));
}

TEST(Supervisor, RunFileIsGoneThreeSecondsAfterTheStartWhileTheCoreRuns)
{
    EngineHarness h;
    h.installFakeCore();
    WindowsEngine engine(h.options()); // the product's 3 s
    QElapsedTimer clock;
    clock.start();
    runSync(engine.start(ConnectMode::systemProxy, node()));
    EXPECT_TRUE(QFile::exists(h.runFile()));
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(h.runFile()); }, 10s));
    // 2950 ms allows 50 ms of slack below the 3 s lifetime.
    EXPECT_GE(clock.elapsed(), 2950);
    // The file goes away while the core keeps running.
    EXPECT_TRUE(engine.process() && engine.process()->running());
    runSync(engine.stop());
}

TEST(Supervisor, AMissingCoreFailsAfterStoppingThePreviousOneAndBeforeAnythingElse)
{
    EngineHarness h;
    h.installFakeCore();
    WindowsEngine engine(h.options());
    runSync(engine.start(ConnectMode::systemProxy, node()));
    const qint64 previous = engine.process()->pid();
    // Removing the core program makes coreInstalled false while the previous core is still
    // running.
    QFile::remove(h.runFile());
    QFile::remove(QDir(h.engineDir()).filePath("tarnel-core"));
    EXPECT_FALSE(engine.coreInstalled());
    h.compat.clearJournal();

    for (const ConnectMode mode : {ConnectMode::systemProxy, ConnectMode::tun}) {
        try {
            // Both modes must fail with the same message, and what() must give that message's
            // UTF-8 bytes.
            runSync(engine.start(mode, node("localhost")));
            ADD_FAILURE() << "start went through without a core";
        } catch (const EngineException &e) {
            EXPECT_EQ(e.message, QStringLiteral("Не найден файл ядра. Переустановите Tarnel."));
            EXPECT_STREQ(e.what(), "Не найден файл ядра. Переустановите Tarnel.");
        }
        EXPECT_FALSE(QFile::exists(h.runFile()));
        EXPECT_EQ(engine.process(), nullptr);
    }
    EXPECT_FALSE(alive(previous));
    // The previous proxy cleared, the stale-core kill, and nothing after.
    QStringList expected = QStringList{regClearCalls()} << "InternetSetOptionW 39"
                                                        << "InternetSetOptionW 37"
                                                        << "taskkill /F /IM tarnel-core.exe"
                                                        << "taskkill /F /IM tarnel-core.exe";
    EXPECT_EQ(h.calls(), expected);
}

TEST(Supervisor, WholeComputerModeAsFarAsItRunsHere)
{
    EngineHarness h;
    h.installFakeCore();
    FixtureServer probe;
    probe.route("/generate_204", FixtureResponse::text(204, {}));
    EngineOptions o = h.options({probe.baseUrl() + "/generate_204"});
    // The lookup limit of 300 ms is shorter than the 1 s that names under ".slow" take.
    o.timings.hostLookup = 300ms;
    o.timings.runFileLifetime = 60s;
    // The system resolver, except for names under ".slow", which never answer in time.
    o.lookupIpv4 = [](QString host) -> QCoro::Task<std::optional<QString>> {
        if (host.endsWith(QLatin1String(".slow"))) {
            FirstOf later(1s); // not sleepFor: its QTimer signal trips UBSan in QCoro
            co_await later;
            co_return QStringLiteral("10.9.9.9");
        }
        co_return co_await systemLookupIpv4(host);
    };
    WindowsEngine engine(o);
    auto config = node("localhost");
    config["outbounds"].push_back(nlohmann::ordered_json::parse(
        R"({"tag":"second","protocol":"vless","settings":{"vnext":[{"address":"hang.slow",
        "port":2,"users":[{"id":"00000000-0000-0000-0000-000000000002","encryption":"none"}]}]}})"));

    QElapsedTimer clock;
    clock.start();
    runSync(engine.start(ConnectMode::tun, config));
    // The start must not wait on the slow lookup for long.
    EXPECT_LT(clock.elapsed(), 5000);

    ASSERT_TRUE(waitUntil([&] { return !h.record().isEmpty(); }));
    const auto written = recordedConfig(h.record());
    std::map<std::string, std::string> addresses;
    for (const auto &out : written["outbounds"])
        if (out.contains("settings") && out["settings"].contains("vnext"))
            addresses[out["tag"]] = out["settings"]["vnext"][0]["address"];
    // localhost is replaced with its IPv4 address. hang.slow keeps its name because its lookup ran
    // past the limit.
    EXPECT_EQ(addresses["proxy"], "127.0.0.1");
    EXPECT_EQ(addresses["second"], "hang.slow");

    ASSERT_TRUE(engine.tunName());
    // The TUN name is "Tarnel-" followed by a number from 1000 to 9999.
    EXPECT_TRUE(QRegularExpression("^Tarnel-[1-9][0-9]{3}$").match(*engine.tunName()).hasMatch());
    EXPECT_EQ(engine.proxyAddress(), std::nullopt);
    EXPECT_EQ(engine.activeMode(), ConnectMode::tun);
    // A TUN start runs exactly one powershell adapter clean-up and no reg calls.
    EXPECT_EQ(h.calls(QStringLiteral("powershell")),
              QStringList{"powershell -NoProfile -WindowStyle Hidden -Command Get-PnpDevice -Class "
                          "Net -ErrorAction SilentlyContinue | Where-Object { $_.InstanceId -like "
                          "'SWD\\WINTUN\\*' -and $_.FriendlyName -like 'Tarnel*' } | "
                          "ForEach-Object { pnputil /remove-device $_.InstanceId | Out-Null }"});
    EXPECT_TRUE(h.calls(QStringLiteral("reg")).isEmpty());

    // No interface bears the adapter's name: no probe at all.
    EXPECT_FALSE(runSync(engine.checkInternet()));
    EXPECT_EQ(probe.requestCount("/generate_204"), 0);
    runSync(engine.stop());
    EXPECT_EQ(engine.tunName(), std::nullopt);
}

TEST(Supervisor, AdapterCleanUpThatHangsIsNotedAndTheStartGoesOn)
{
    EngineHarness h;
    h.installFakeCore();
    // A "powershell" that never ends.
    ToolFolder tools({{QStringLiteral("powershell"), testTool(QStringLiteral("fake_core_tool"))}});
    // It ends by itself later, so that no stray process outlives the test.
    ScopedEnv lifetime("TARNEL_FAKE_CORE_LIFETIME_MS", QByteArray("2000"));
    EngineOptions o = h.options();
    // The clean-up wait is limited to 300 ms so the start can go on quickly.
    o.timings.adapterCleanup = 300ms;
    WindowsEngine engine(o);
    runSync(engine.start(ConnectMode::tun, node()));
    EXPECT_TRUE(engine.process());
    bool noted = false;
    for (const QString &line : engine.logLines())
        noted |= QRegularExpression("^\\d\\d:\\d\\d:\\d\\d Не удалось убрать старые адаптеры: .+")
                     .match(line)
                     .hasMatch();
    EXPECT_TRUE(noted) << engine.logLines().join('\n').toStdString();
    runSync(engine.stop());
}

TEST(Supervisor, ProbesAndPingSourceWithARealAdapterOfThatName)
{
    EngineHarness h;
    h.installFakeCore();
    FixtureServer probe;
    probe.route("/generate_204", FixtureResponse::text(204, {}));
    WindowsEngine engine(h.options({probe.baseUrl() + "/generate_204"}));
    // While idle, which is not TUN mode, pingSource gives nothing.
    EXPECT_EQ(runSync(engine.pingSource()), std::nullopt); // idle: not whole-computer mode
    runSync(engine.start(ConnectMode::tun, node()));
    const QString name = *engine.tunName();

    // Deletes the interface on every way out of the test, but only if it was actually made.
    struct Adapter {
        QString name;
        bool made = false;
        ~Adapter()
        {
            if (made)
                QProcess::execute("ip", {"tuntap", "del", "dev", name, "mode", "tun"});
        }
    } adapter{name};
    QProcess ip;
    ip.start("ip", {"tuntap", "add", "dev", name, "mode", "tun"});
    // Making a TUN interface needs privileges, so the test is skipped where that fails, after
    // stopping the engine.
    if (!ip.waitForFinished(10000) || ip.exitStatus() != QProcess::NormalExit ||
        ip.exitCode() != 0) {
        runSync(engine.stop());
        GTEST_SKIP() << "cannot make a TUN interface here";
    }
    adapter.made = true;
    // Gives the adapter an address inside its own subnet, which pingSource must skip.
    QProcess::execute("ip", {"addr", "add", "10.213.7.1/24", "dev", name});

    // With an interface of that name present, checkInternet sends exactly one probe request.
    EXPECT_TRUE(runSync(engine.checkInternet()));
    EXPECT_EQ(probe.requestCount("/generate_204"), 1);
    // The system's own account: the first address of global scope outside the adapter.
    QProcess list;
    list.start("ip", {"-o", "-4", "addr", "show", "scope", "global"});
    ASSERT_TRUE(list.waitForFinished(10000));
    std::optional<QString> expected;
    for (const QString &line : QString::fromUtf8(list.readAllStandardOutput()).split('\n')) {
        const QStringList words = line.simplified().split(' ');
        if (words.size() > 3 && words[1] != name && words[2] == u"inet") {
            expected = words[3].section('/', 0, 0);
            break;
        }
    }
    // pingSource must equal that first address, or nullopt if there is none.
    EXPECT_EQ(runSync(engine.pingSource()), expected);
    runSync(engine.stop());
}
