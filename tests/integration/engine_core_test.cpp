// The engine with the real stand-in core (the launcher over v2ray) and a local node server:
// traffic through the core, the proxy set and cleared around it, and the core's exit.
#include "core/child_process.h"
#include "core/windows_engine.h"

#include "loopback/fixture_server.h"
#include "loopback/v2ray_node.h"
#include "tests/support/engine_harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSet>
#include <QtEndian>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>

using namespace tarnel;
using namespace tarnel::loopback;
using namespace tarnel::test;

namespace {
const QString kIs =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

// A node server, a local connectivity endpoint with a switchable status, and an engine whose
// engine folder holds the stand-in core.
class StandInCore : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!V2rayNodeServer::available())
            GTEST_SKIP() << "v2ray is not installed";
        ASSERT_TRUE(node.waitListening());
        h.installStandInCore();
        endpoint.route("/generate_204", [this](const ReceivedRequest &) {
            return FixtureResponse::text(status, {});
        });
        engine = std::make_unique<WindowsEngine>(h.options({endpoint.baseUrl() + "/generate_204"}));
        engine->onExit = [this] { ++exits; };
    }

    // Polls the way the connection logic does, until a probe succeeds or `limit` passes.
    bool internetWithin(Millis limit)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limit.count()) {
            if (runSync(engine->checkInternet()))
                return true;
            waitUntil([] { return false; }, 50ms);
        }
        return false;
    }

    int exitLines() const
    {
        int n = 0;
        for (const QString &line : engine->logLines())
            n += line.startsWith(QStringLiteral("Ядро завершилось, код ")) ? 1 : 0;
        return n;
    }

    EngineHarness h;
    V2rayNodeServer node;
    FixtureServer endpoint;
    int status = 204;
    std::unique_ptr<WindowsEngine> engine;
    int exits = 0;
};
} // namespace

TEST_F(StandInCore, ProbeSucceedsOnlyThroughAWorkingChainWith204)
{
    EXPECT_FALSE(runSync(engine->checkInternet())); // no core: at once, nothing sent
    EXPECT_EQ(endpoint.requestCount("/generate_204"), 0);

    runSync(engine->start(ConnectMode::systemProxy, node.nodeConfig()));
    ASSERT_TRUE(internetWithin(10s)) << engine->logLines().join('\n').toStdString();
    EXPECT_GE(endpoint.requestCount("/generate_204"), 1);

    status = 200; // a portal that answers, but not 204
    EXPECT_FALSE(runSync(engine->checkInternet()));
    status = 204;
    EXPECT_TRUE(runSync(engine->checkInternet()));

    // The core outlives its run file, which is gone after 3 s.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(h.runFile()); }, 10s));
    EXPECT_TRUE(runSync(engine->checkInternet()));

    node.stop(); // the VPN server goes away
    EXPECT_FALSE(runSync(engine->checkInternet()));
    runSync(engine->stop());
    EXPECT_FALSE(runSync(engine->checkInternet()));
    EXPECT_EQ(exits, 0);
}

TEST_F(StandInCore, TheProxyIsSetAroundTheCoreAndClearedAfterStop)
{
    runSync(engine->start(ConnectMode::systemProxy, node.nodeConfig()));
    const int port = engine->proxyAddress()->section(':', 1).toInt();
    QStringList calls = h.calls();
    ASSERT_EQ(calls.size(), 8) << calls.join('\n').toStdString();
    EXPECT_EQ(calls[0], QStringLiteral("taskkill /F /IM tarnel-core.exe"));
    EXPECT_EQ(calls.mid(1, 5), regSetCalls(port));
    EXPECT_EQ(calls.mid(6), (QStringList{"InternetSetOptionW 39", "InternetSetOptionW 37"}));
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("1"));
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyServer"), QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_EQ(h.compat.registryValue("HKCU\\Software\\Tarnel", "tarnel_proxy_active"),
              QStringLiteral("1"));

    h.compat.clearJournal();
    runSync(engine->stop());
    EXPECT_EQ(h.calls(), QStringList{regClearCalls()} << "InternetSetOptionW 39"
                                                      << "InternetSetOptionW 37");
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("0"));
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyServer"), QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_EQ(h.compat.registryValue("HKCU\\Software\\Tarnel", "tarnel_proxy_active"),
              std::nullopt);
    EXPECT_EQ(h.compat.registryValue("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                                     "TarnelProxyReset"),
              std::nullopt);
    // Ended by stop: no exit line, no callback.
    waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(exitLines(), 0);
    EXPECT_EQ(exits, 0);
}

// Two starts that overlap (a stale attempt's and a newer one's) run one after the other: the
// second core ends up running, with the system proxy pointing at it.
TEST_F(StandInCore, OverlappingStartsLeaveTheLaterCoreWithTheProxyOnIt)
{
    auto first = [](WindowsEngine *e, nlohmann::ordered_json config) -> QCoro::Task<> {
        co_await e->start(ConnectMode::systemProxy, std::move(config));
    }(engine.get(), node.nodeConfig());
    runSync(engine->start(ConnectMode::systemProxy, node.nodeConfig()));
    runSync(std::move(first));
    ASSERT_TRUE(waitUntil([&] { return !h.calls().isEmpty(); }));
    ASSERT_NE(engine->process(), nullptr);
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("1"));
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyServer"), *engine->proxyAddress());
    EXPECT_TRUE(internetWithin(10s)) << engine->logLines().join('\n').toStdString();
    runSync(engine->stop());
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("0"));
}

TEST_F(StandInCore, ACoreKilledFromOutsideIsReportedOnceAndTheProxyCleared)
{
    runSync(engine->start(ConnectMode::systemProxy, node.nodeConfig()));
    ASSERT_TRUE(internetWithin(10s));
    h.compat.clearJournal();
    ::kill(pid_t(engine->process()->pid()), SIGKILL);

    ASSERT_TRUE(waitUntil([&] { return engine->process() == nullptr; }));
    EXPECT_EQ(exitLines(), 1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(engine->proxyAddress(), std::nullopt);
    EXPECT_EQ(engine->activeMode(), ConnectMode::systemProxy);
    EXPECT_TRUE(waitUntil([&] { return h.calls().size() == 5; }));
    EXPECT_EQ(h.calls(), QStringList{regClearCalls()} << "InternetSetOptionW 39"
                                                      << "InternetSetOptionW 37");
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("0"));
    EXPECT_FALSE(runSync(engine->checkInternet()));

    // A later stop still clears the proxy of the mode that was active, and reports nothing.
    runSync(engine->stop());
    EXPECT_EQ(exitLines(), 1);
    EXPECT_EQ(exits, 1);
}

// The core echoes a node id it cannot read; the log shows it masked.
TEST_F(StandInCore, TheCoresOwnMessagesNeverShowTheNodesId)
{
    auto config = node.nodeConfig();
    config["outbounds"][0]["settings"]["vnext"][0]["users"][0]["id"] = "s3cret-not-a-uuid-77";
    runSync(engine->start(ConnectMode::systemProxy, config));
    ASSERT_TRUE(waitUntil([&] { return engine->process() == nullptr; }));
    const QString shown = engine->logLines().join('\n');
    EXPECT_TRUE(shown.contains(QStringLiteral("invalid UUID: ***"))) << shown.toStdString();
    QFile file(*engine->logPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_FALSE(written.contains("s3cret")) << written.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("s3cret")));
    runSync(engine->stop());
}

namespace {
// The local addresses on which process `pid` listens for TCP connections.
QStringList listeningAddresses(qint64 pid)
{
    QSet<QString> sockets; // inodes of the process's sockets
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        char buffer[256] = {};
        const QByteArray path = QFile::encodeName(fds.filePath(fd));
        const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer - 1);
        const QByteArray target(buffer, n > 0 ? n : 0);
        if (target.startsWith("socket:["))
            sockets.insert(QString::fromLatin1(target.mid(8, target.size() - 9)));
    }
    QStringList addresses;
    for (const char *table : {"tcp", "tcp6"}) {
        QFile file(QStringLiteral("/proc/%1/net/%2").arg(pid).arg(QLatin1String(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n').mid(1)) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() < 10 || f[3] != "0A" || !sockets.contains(QString::fromLatin1(f[9])))
                continue;
            const QByteArray hex = f[1].left(f[1].indexOf(':'));
            QHostAddress address;
            if (hex.size() == 8) {
                address =
                    QHostAddress(qFromLittleEndian<quint32>(QByteArray::fromHex(hex).constData()));
            } else {
                QByteArray bytes = QByteArray::fromHex(hex); // four little-endian words
                for (int w = 0; w < 16; w += 4)
                    std::reverse(bytes.begin() + w, bytes.begin() + w + 4);
                address = QHostAddress(reinterpret_cast<const quint8 *>(bytes.constData()));
            }
            addresses << address.toString();
        }
    }
    return addresses;
}
} // namespace

// A node that adds listeners and log files of its own under names the core takes for the
// client's ("Inbounds", "inboundſ", the old "inboundDetour", "Log"): the core listens on
// loopback only and writes no file.
TEST_F(StandInCore, ANodeCannotOpenListenersOrLogFilesOfItsOwn)
{
    auto config = node.nodeConfig();
    const auto open = [](quint16 port) {
        return nlohmann::ordered_json::array(
            {{{"tag", QStringLiteral("open%1").arg(port).toStdString()},
              {"listen", "0.0.0.0"},
              {"port", port},
              {"protocol", "socks"},
              {"settings", {{"auth", "noauth"}}}}});
    };
    config["Inbounds"] = open(closedPort());
    config["inbound\u017F"] = open(closedPort());
    config["inboundDetour"] = open(closedPort());
    const QString accessLog = h.dir.filePath(QStringLiteral("node-access.log"));
    const QString errorLog = h.dir.filePath(QStringLiteral("node-error.log"));
    config["Log"] = {{"access", accessLog.toStdString()},
                     {"error", errorLog.toStdString()},
                     {"loglevel", "debug"}};

    runSync(engine->start(ConnectMode::systemProxy, config));
    ASSERT_TRUE(internetWithin(10s)) << engine->logLines().join('\n').toStdString();
    const QStringList addresses = listeningAddresses(engine->process()->pid());
    EXPECT_FALSE(addresses.isEmpty());
    for (const QString &address : addresses)
        EXPECT_EQ(address, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(QFile::exists(accessLog));
    EXPECT_FALSE(QFile::exists(errorLog));
    // What was dropped is noted by name.
    const QString noted = engine->logLines().join('\n');
    EXPECT_TRUE(noted.contains(QStringLiteral("Inbounds, inbound\u017F, inboundDetour, Log")))
        << noted.toStdString();
    runSync(engine->stop());
}
