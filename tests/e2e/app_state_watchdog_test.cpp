// AppState keeping the link up with the real stand-in core: the watchdog's probes, reconnects
// after a lost node or a dead core, and the limit on drops in the reconnect window.
#include "core/app_state.h"
#include "core/child_process.h"

#include "loopback/v2ray_node.h"
#include "tests/support/app_harness.h"
#include "tests/support/engine_harness.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarnel;
using namespace tarnel::loopback;
using namespace tarnel::test;

namespace {
const QString kTooManyDrops = QStringLiteral(
    "Подключение постоянно обрывается. Выберите другой узел или напишите в поддержку.");

class KeepingTheLink : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!V2rayNodeServer::available())
            GTEST_SKIP() << "v2ray is not installed";
        ASSERT_TRUE(first.waitListening());
        ASSERT_TRUE(second.waitListening());
    }

    std::unique_ptr<AppState> connected(const Json &nodes)
    {
        auto state = h.signedIn(nodes);
        runSync(state->connect(), 30s);
        EXPECT_EQ(state->link, LinkState::on) << state->engine.logLines().join('\n').toStdString();
        return state;
    }

    AppHarness h;
    V2rayNodeServer first;
    V2rayNodeServer second;
};

TEST_F(KeepingTheLink, ALostNodeServerFailsThreeProbesThenReconnectsTryingItFirst)
{
    h.timings.watchdogPeriod = 400ms;
    auto state = connected(Json::array(
        {renamed(first.nodeConfig(), "🇩🇪 First"), renamed(second.nodeConfig(), "🇩🇪 Second")}));
    ASSERT_EQ(state->activeNode->title, QStringLiteral("First"));
    const int mark = state->engine.logLines().size();

    first.stop();
    ASSERT_TRUE(waitUntil(
        [&] { return state->link == LinkState::on && state->activeNode->title == u"Second"; }, 30s))
        << state->engine.logLines().join('\n').toStdString();
    EXPECT_EQ(notesFrom(*state, mark),
              (QStringList{"Проверка связи не прошла: 1 из 3", "Проверка связи не прошла: 2 из 3",
                           "Проверка связи не прошла: 3 из 3", "Связь пропала, переподключаю",
                           "Подключаю: First (DE)", "Узел «First» не ответил.",
                           "Подключаю: Second (DE)", "Подключено: Second"}));
    EXPECT_EQ(state->reconnects.size(), 1);
    runSync(state->disconnect());
}

TEST_F(KeepingTheLink, AProbeThatFailsOnceAndPassesOnTheSecondTryKeepsTheLink)
{
    h.timings.watchdogPeriod = 300ms;
    const QByteArray probePath = "/generate_204";
    auto failuresLeft = std::make_shared<int>(0);
    h.probe.route(probePath, [failuresLeft](const ReceivedRequest &) {
        if (*failuresLeft > 0) {
            --*failuresLeft;
            return FixtureResponse::text(503, "busy");
        }
        return FixtureResponse::text(204, {});
    });
    auto state = connected(Json::array({renamed(first.nodeConfig(), "🇩🇪 First")}));
    ASSERT_EQ(state->link, LinkState::on);
    const int mark = state->engine.logLines().size();
    const int probesBefore = h.probe.requestCount(probePath);
    *failuresLeft = 1;

    // The failed probe, the second try, and then a whole further check that passes.
    ASSERT_TRUE(waitUntil(
        [&] { return h.probe.requestCount(probePath) >= probesBefore + 3 && !state->checking; },
        20s))
        << state->engine.logLines().join('\n').toStdString();
    EXPECT_EQ(*failuresLeft, 0);
    EXPECT_EQ(notesFrom(*state, mark), QStringList{"Проверка связи не прошла: 1 из 3"});
    EXPECT_EQ(state->link, LinkState::on);
    EXPECT_TRUE(state->reconnects.isEmpty());
    EXPECT_EQ(state->activeNode->title, QStringLiteral("First"));
    runSync(state->disconnect());
}

TEST_F(KeepingTheLink, ADeadCoreReconnectsAtOnceAndTheFourthDropInTheWindowFails)
{
    struct Case {
        const char *name;
        Millis window;
        LinkState end;
    } cases[] = {
        {"drops inside the window", 120s, LinkState::failed},
        {"drops further apart than the window", 50ms, LinkState::on},
    };
    // A restarted core on a loaded machine may take longer than the short budget of the other
    // tests; a node that fails its budget would end the link for a reason not under test here.
    h.timings.budgetChosen = 15s;
    h.timings.budgetAuto = 15s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        h.timings.reconnectWindow = c.window;
        // One state per case, gone before the next: the cases share the harness's run-file
        // folder, and a state left behind would remove the next one's run file on its timer.
        const std::unique_ptr<AppState> owned =
            connected(Json::array({renamed(first.nodeConfig(), "🇩🇪 First")}));
        AppState &state = *owned;
        const int mark = state.engine.logLines().size();
        for (int drop = 1; drop <= 4; ++drop) {
            ASSERT_TRUE(waitUntil([&] { return state.link == LinkState::on; }, 20s))
                << drop << '\n'
                << state.engine.logLines().join('\n').toStdString();
            const qint64 pid = state.engine.process()->pid();
            ::kill(pid_t(pid), SIGKILL);
            ASSERT_TRUE(waitUntil(
                [&] {
                    return state.link == LinkState::failed ||
                           (state.link == LinkState::on && state.engine.process() &&
                            state.engine.process()->pid() != pid);
                },
                20s))
                << drop;
        }
        EXPECT_EQ(state.link, c.end);
        const QStringList lines = notesFrom(state, mark);
        EXPECT_TRUE(lines.filter(u"Проверка связи").isEmpty()) << "no probes before reconnecting";
        if (c.end == LinkState::failed) {
            EXPECT_EQ(lines.count(QStringLiteral("Связь пропала, переподключаю")), 3);
            EXPECT_EQ(state.error, kTooManyDrops);
            EXPECT_EQ(lines.last(), QStringLiteral("Ошибка: ") + kTooManyDrops);
            EXPECT_TRUE(state.reconnects.isEmpty());
            EXPECT_EQ(state.engine.process(), nullptr);
        } else {
            EXPECT_EQ(lines.count(QStringLiteral("Связь пропала, переподключаю")), 4);
            EXPECT_EQ(state.reconnects.size(), 1) << "older drops left the window";
            runSync(state.disconnect());
        }
    }
}

TEST_F(KeepingTheLink, ACoreExitAfterTheUsersDisconnectDoesNotReconnect)
{
    auto state = connected(Json::array({renamed(first.nodeConfig(), "🇩🇪 First")}));
    runSync(state->disconnect());
    const int mark = state->engine.logLines().size();
    state->engine.onExit(); // a late report of the core's end
    EXPECT_FALSE(waitUntil([&] { return state->link != LinkState::off; }, 1s));
    EXPECT_TRUE(notesFrom(*state, mark).isEmpty());
    EXPECT_EQ(state->engine.process(), nullptr);
    EXPECT_TRUE(state->reconnects.isEmpty());
}

// The core's exit reported while the user's disconnect is still stopping the engine, so the
// link still reads `on`: the user's stop wins, nothing reconnects.
TEST_F(KeepingTheLink, ACoreExitDuringTheDisconnectsStopDoesNotReconnect)
{
    auto state = connected(Json::array({renamed(first.nodeConfig(), "🇩🇪 First")}));
    const int mark = state->engine.logLines().size();
    Started disconnecting(state->disconnect());
    ASSERT_FALSE(disconnecting.done()) << "the stop waits for the engine";
    ASSERT_EQ(state->link, LinkState::on);
    state->engine.onExit();

    ASSERT_TRUE(waitUntil([&] { return disconnecting.done(); }, 20s));
    EXPECT_EQ(state->link, LinkState::off);
    EXPECT_FALSE(waitUntil([&] { return state->link != LinkState::off; }, 1s));
    EXPECT_TRUE(notesFrom(*state, mark).isEmpty());
    EXPECT_TRUE(state->reconnects.isEmpty());
    EXPECT_EQ(state->engine.process(), nullptr);
}
} // namespace
