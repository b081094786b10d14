// Prints how long the stand-in core takes from its start to the first 204 carried through its
// HTTP inbound (loopback chain: launcher -> v2ray node server -> local endpoint).
#include "core/http.h"
#include "loopback/fixture_server.h"
#include "loopback/v2ray_node.h"
#include "tests/support/test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarnel;
using namespace tarnel::loopback;

namespace {

// Milliseconds from the core's start to the first 204, or -1. `direct`: v2ray itself on a
// configuration without "quic", for comparison.
double oneRun(const QString &launcher, bool direct, const QString &runFile,
              const V2rayNodeServer &node, const FixtureServer &target)
{
    // The HTTP inbound port the core listens on; the client below uses it as its proxy.
    const quint16 httpPort = closedPort();
    auto config = browsersOnlyRunConfig(node.nodeConfig(), httpPort, closedPort());
    if (direct) {
        // In the direct run, every inbound's sniffing override becomes http and tls only, so the
        // configuration contains no quic.
        for (auto &inbound : config["inbounds"])
            inbound["sniffing"]["destOverride"] = {"http", "tls"};
    }
    QFile file(runFile);
    // A run file that cannot be written counts as a failed run.
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(QByteArray::fromStdString(config.dump()));
    file.close();

    HttpClient client(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), httpPort));
    QProcess core;
    QElapsedTimer clock;
    // The clock starts before the process does, so each figure includes process creation.
    clock.start();
    if (direct)
        core.start(QStringLiteral("v2ray"), {QStringLiteral("-config"), runFile});
    else
        core.start(launcher, {QStringLiteral("run"), QStringLiteral("-c"), runFile});
    HttpRequest request;
    request.url = QUrl(target.baseUrl() + QStringLiteral("/generate_204"));
    request.limit = 2s;
    bool ok = false;
    // Probes again until one gets a 204, for at most 10 s and only while the core process runs; a
    // probe that fails quickly, for example before the inbound listens, is retried at once.
    while (!ok && clock.elapsed() < 10000 && core.state() != QProcess::NotRunning) {
        ok = runSync(client.send(request), 5s).status == 204;
    }
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // The core is killed and reaped before the next run rewrites the same run file and picks new
    // ports.
    core.kill();
    core.waitForFinished(5000);
    return ok ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    tarnel::test::applyTestEnvironment();
    QCoreApplication app(argc, argv);
    if (!V2rayNodeServer::available()) {
        std::puts("v2ray is not installed");
        return 0;
    }
    // The launcher is looked up under the build directory named by TARNEL_BUILD_DIR.
    const QString launcher =
        QDir(qEnvironmentVariable("TARNEL_BUILD_DIR")).filePath(QStringLiteral("engine/tarnel-core"));
    V2rayNodeServer node;
    if (!node.waitListening())
        return 1;
    FixtureServer target;
    target.route("/generate_204", FixtureResponse::text(204, {}));
    QTemporaryDir dir;

    // The launcher is measured first, then v2ray directly, with 15 runs each.
    for (const bool direct : {false, true}) {
        std::vector<double> figures;
        for (int i = 0; i < 15; ++i) {
            const double ms =
                oneRun(launcher, direct, dir.filePath(QStringLiteral("run.json")), node, target);
            // A single run that carries no traffic aborts the whole report with exit code 1.
            if (ms < 0) {
                std::puts("a run did not carry traffic");
                return 1;
            }
            figures.push_back(ms);
        }
        std::sort(figures.begin(), figures.end());
        // The figures are sorted, so with 15 of them the median printed is figures[7].
        std::printf("%s, start to first 204 over %zu runs: min %.1f ms, median %.1f ms, "
                    "max %.1f ms\n",
                    direct ? "v2ray itself  " : "stand-in core", figures.size(), figures.front(),
                    figures[figures.size() / 2], figures.back());
    }
    return 0;
}
