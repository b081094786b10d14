// Prints, over several runs with the stand-in core and a local node server, how long `start`
// takes, the time from `start` returning to the first successful `checkInternet`, and how long
// `stop` takes. The Windows tools are the stand-ins, run as real child processes.
#include "core/windows_engine.h"

#include "loopback/fixture_server.h"
#include "loopback/v2ray_node.h"
#include "tests/support/engine_harness.h"
#include "tests/support/test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarnel;
using namespace tarnel::loopback;
using namespace tarnel::test;

namespace {
// Milliseconds with sub-millisecond precision, taken from the nanosecond counter.
double ms(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Takes the figures by value, so sorting leaves the caller's vector unchanged; with 12 figures the
// printed median is index 6, the upper of the two middle values.
void print(const char *what, std::vector<double> figures)
{
    std::sort(figures.begin(), figures.end());
    std::printf("%-38s over %zu runs: min %7.1f ms, median %7.1f ms, max %7.1f ms\n", what,
                figures.size(), figures.front(), figures[figures.size() / 2], figures.back());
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

    EngineHarness h;
    h.installStandInCore();
    V2rayNodeServer node;
    if (!node.waitListening())
        return 1;
    FixtureServer endpoint;
    endpoint.route("/generate_204", FixtureResponse::text(204, {}));
    // The engine's internet check goes to the local 204 endpoint, so a success shows that traffic
    // passed through the core.
    WindowsEngine engine(h.options({endpoint.baseUrl() + "/generate_204"}));

    std::vector<double> starts, firstTraffic, stops;
    std::vector<int> probes;
    for (int run = 0; run < 12; ++run) {
        QElapsedTimer clock;
        clock.start();
        runSync(engine.start(ConnectMode::systemProxy, node.nodeConfig()));
        starts.push_back(ms(clock));
        // The clock is restarted, so the next figure starts at the moment start returned.
        clock.restart();
        int tries = 1;
        // Each failed check adds a probe; once more than 10 s have passed, the benchmark stops
        // with exit code 1, and that test runs only after a check has failed.
        while (!runSync(engine.checkInternet(), 30s)) {
            if (clock.elapsed() > 10000) {
                std::puts("the core did not carry traffic within 10 s");
                return 1;
            }
            ++tries;
        }
        firstTraffic.push_back(ms(clock));
        probes.push_back(tries);
        clock.restart();
        runSync(engine.stop());
        stops.push_back(ms(clock));
    }
    print("start (stale-core kill, 5 reg, notify)", starts);
    print("start returned -> first 204 via core", firstTraffic);
    print("stop (3 reg, notify, kill, wait)", stops);
    // A count of 1 means the first check already succeeded, and higher counts show how many checks
    // came before traffic.
    std::printf("probes needed per run: min %d, max %d\n",
                *std::min_element(probes.begin(), probes.end()),
                *std::max_element(probes.begin(), probes.end()));
    return 0;
}
