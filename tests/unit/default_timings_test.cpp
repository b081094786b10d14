// Every default timing of the engine, the subscription client, the updater and the
// application state: tests run with shorter ones, so only this pins the product's own.
#include "core/app_state.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

// Default-constructs each timing struct and compares every field with the shipped value, so a
// changed default fails the row that names it.
TEST(DefaultTimings, AreTheProductsOwn)
{
    const AppTimings app;
    const EngineTimings engine;
    // ProbeSettings holds the probe limits used without an engine; its pair is checked beside the
    // engine's own probe limits.
    const ProbeSettings probe;
    const SubscriptionTimings subscription;
    const UpdaterTimings updater;
    // Each row pairs a readable name with the actual and expected durations, so a failure message
    // says which timing moved.
    struct Row {
        const char *name;
        Millis actual;
        Millis expected;
    } rows[] = {
        {"ping wait before an automatic attempt", app.pingWait, 6s},
        {"budget of a chosen node", app.budgetChosen, 15s},
        {"budget of an answering or unmeasured node", app.budgetAuto, 12s},
        {"budget of a silent node", app.budgetSilent, 7s},
        {"first probe after the start", app.firstProbeDelay, 800ms},
        {"pause between probes", app.probePause, 1s},
        {"watchdog period", app.watchdogPeriod, 30s},
        {"between the watchdog's probes", app.watchdogProbeSpacing, 5s},
        {"pause before a reconnect", app.reconnectPause, 2s},
        {"reconnect window", app.reconnectWindow, 120s},
        {"subscription and update timer", app.refreshPeriod, std::chrono::hours(6)},
        {"first update check", app.firstUpdateCheck, 4s},
        {"host name lookup", engine.hostLookup, 6s},
        {"stale adapter clean-up", engine.adapterCleanup, 15s},
        {"core's end after a stop", engine.stopWait, 4s},
        {"run file's life", engine.runFileLifetime, 3s},
        {"probe request opened", engine.probeOpen, 5s},
        {"probe response", engine.probeResponse, 6s},
        {"probe request opened, without an engine", probe.openLimit, 5s},
        {"probe response, without an engine", probe.responseLimit, 6s},
        {"subscription exchange per mirror", subscription.subscriptionExchange, 8s},
        {"account exchange per mirror", subscription.accountExchange, 15s},
        {"manifest connection", updater.connect, 8s},
        {"manifest request opened", updater.open, 10s},
        {"manifest response head", updater.head, 12s},
        {"manifest body", updater.body, 15s},
        {"installer connection", updater.downloadConnect, 15s},
        {"installer transfer without a byte", updater.stall, 30s},
    };
    // Both sides are Millis, so the expected literals, the hours one included, are converted
    // before the counts are compared.
    for (const Row &row : rows)
        EXPECT_EQ(row.actual.count(), row.expected.count()) << row.name;
    // The reconnect allowance is a count, not a duration, so it sits outside the table.
    EXPECT_EQ(app.reconnectsAllowed, 3);
}

} // namespace
