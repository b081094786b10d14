// AppState timings with the real stand-in core in browsers-only mode: from `toggle` to `on` in
// automatic mode with 1, 20 and 200 nodes (one node server behind all of them), and
// `measurePings` over 1,000 local endpoints.
#include "core/app_state.h"

#include "loopback/v2ray_node.h"
#include "tests/support/app_harness.h"
#include "tests/support/test_environment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace tarnel;
using namespace tarnel::loopback;
using namespace tarnel::test;

namespace {

std::unique_ptr<AppState> signedIn(AppHarness &h, const Json &nodes)
{
    return h.signedIn(nodes);
}

void BM_ToggleToOn(benchmark::State &bench)
{
    // Without the v2ray binary no node server can run, so the benchmark reports a skip instead of
    // a failure.
    if (!V2rayNodeServer::available()) {
        bench.SkipWithError("v2ray is not installed");
        return;
    }
    V2rayNodeServer server;
    // Waits for the node server to listen, so its start-up stays out of the first timed toggle.
    server.waitListening();
    AppHarness h;
    // The harness's timings are replaced with a default AppTimings, so the toggle runs with the
    // application's own delays.
    h.timings = AppTimings{}; // the product's own timings
    Json nodes = Json::array();
    for (int i = 0; i < bench.range(0); ++i)
        nodes.push_back(renamed(server.nodeConfig(), QStringLiteral("🇩🇪 Узел %1").arg(i)));
    auto state = signedIn(h, nodes);
    // Each iteration times one toggle from off to on; the second toggle turns the link off again
    // outside the timed part, so every timed toggle starts from off.
    for (auto _ : bench) {
        QElapsedTimer clock;
        clock.start();
        runSync(state->toggle(), 60s);
        // With manual time, only the span measured by this clock counts, given in seconds.
        bench.SetIterationTime(clock.nsecsElapsed() / 1e9);
        // A link that did not come up ends the run, because later iterations would start from an
        // unknown state.
        if (state->link != LinkState::on) {
            bench.SkipWithError("the link did not come up");
            break;
        }
        bench.PauseTiming();
        runSync(state->toggle(), 20s);
        bench.ResumeTiming();
    }
}
// Five iterations for each node count, reported in milliseconds.
BENCHMARK(BM_ToggleToOn)
    ->Arg(1)
    ->Arg(20)
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_MeasurePings1000(benchmark::State &bench)
{
    // Half the endpoints listen (ten servers, fifty nodes each), half refuse.
    std::vector<std::unique_ptr<QTcpServer>> servers;
    Json nodes = Json::array();
    for (int s = 0; s < 10; ++s) {
        auto server = std::make_unique<QTcpServer>();
        // During a measurement fifty nodes connect to each server at once, and a pending queue of
        // 1000 leaves room for them.
        server->setMaxPendingConnections(1000);
        server->listen(QHostAddress::LocalHost, 0);
        // Accepted sockets are released at once, so only the connection itself is measured.
        QObject::connect(server.get(), &QTcpServer::newConnection, [srv = server.get()] {
            while (QTcpSocket *c = srv->nextPendingConnection())
                c->deleteLater();
        });
        for (int i = 0; i < 50; ++i)
            nodes.push_back(
                vmessNode(QStringLiteral("🇩🇪 Live %1-%2").arg(s).arg(i), server->serverPort()));
        servers.push_back(std::move(server));
    }
    // The other 500 nodes point to a port from closedPort, so their connections are refused.
    for (int i = 0; i < 500; ++i)
        nodes.push_back(vmessNode(QStringLiteral("🇩🇪 Closed %1").arg(i), closedPort()));
    AppHarness h;
    auto state = signedIn(h, nodes);
    for (auto _ : bench) {
        QElapsedTimer clock;
        clock.start();
        runSync(state->measurePings(), 60s);
        bench.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    // Counts the nodes that have a ping value after the last iteration; with the split above, the
    // live half are the ones expected to answer.
    int answered = 0;
    for (const auto &[id, ms] : state->pings)
        answered += ms.has_value() ? 1 : 0;
    bench.counters["answered"] = answered;
    bench.counters["measured"] = double(state->pings.size());
}
BENCHMARK(BM_MeasurePings1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    tarnel::test::applyTestEnvironment();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
