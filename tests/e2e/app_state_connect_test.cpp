// AppState's connection attempts with the real stand-in core: the try list and its budgets,
// the first working node, the failures, cancelling, and the core a stale attempt launched.
#include "core/app_state.h"

#include "loopback/v2ray_node.h"
#include "tests/support/app_harness.h"
#include "tests/support/engine_harness.h"

#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::loopback;
using namespace tarnel::test;

namespace {
// The registry key whose ProxyEnable and ProxyServer the tests read from the compat layer to see
// the system proxy.
const QString kIs =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
// The error expected both when no node was tried at all and when the chosen node is missing.
const QString kNoneAnswered =
    QStringLiteral("Ни один узел не ответил. Проверьте интернет или выберите другой узел.");

// The lines of the attempts themselves, in order.
QStringList attemptNotes(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines)
        if (l.startsWith(u"Подключаю: ") || l.startsWith(u"Узел «") || l.startsWith(u"Ошибка: ") ||
            l.startsWith(u"Подключено: "))
            out << l;
    return out;
}

class Connecting : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!V2rayNodeServer::available())
            GTEST_SKIP() << "v2ray is not installed";
        ASSERT_TRUE(live.waitListening());
    }

    // proxyMode defaults to true, so tests connect in proxy mode unless they pass false.
    std::unique_ptr<AppState> signedIn(const Json &nodes, bool proxyMode = true)
    {
        return h.signedIn(nodes, proxyMode);
    }

    AppHarness h;
    V2rayNodeServer live;
    SilentListener mute; // takes connections, never speaks: measured as answering, no traffic
};

TEST_F(Connecting, AutomaticOrderPutsSilentNodesLastWithTheShortBudget)
{
    // Budgets are cut down to keep the test short; the spans below are checked against these two
    // values.
    h.timings.budgetAuto = 3s;
    h.timings.budgetSilent = 500ms;
    // Answered accepts connections but carries nothing, Silent's port is closed, Unmeasured is a
    // blackhole node; the expected order puts Silent, the one with an empty ping, last.
    auto state = signedIn(
        Json::array({vmessNode("🇩🇪 Answered", mute.port()), vmessNode("🇳🇱 Silent", closedPort()),
                     blackholeNode("🇫🇷 Unmeasured")}));
    Watcher watcher(*state);
    runSync(state->connect(), 30s);

    EXPECT_EQ(attemptNotes(notes(*state)),
              (QStringList{"Подключаю: Answered (DE)", "Узел «Answered» не ответил.",
                           "Подключаю: Unmeasured (FR)", "Узел «Unmeasured» не ответил.",
                           "Подключаю: Silent (NL)", "Узел «Silent» не ответил.",
                           "Ошибка: Узел «Silent» не ответил."}));
    // After every node failed: the last node's error, no active node, no core and the system proxy
    // switched off.
    EXPECT_EQ(state->link, LinkState::failed);
    EXPECT_EQ(state->error, QStringLiteral("Узел «Silent» не ответил."));
    EXPECT_EQ(state->activeNode, std::nullopt);
    EXPECT_EQ(state->engine.process(), nullptr);
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("0"));
    // Answered has a ping, Silent has an empty entry and Unmeasured no entry at all.
    EXPECT_TRUE(state->pings.at(QStringLiteral("🇩🇪 Answered")).has_value());
    EXPECT_FALSE(state->pings.at(QStringLiteral("🇳🇱 Silent")).has_value());
    EXPECT_FALSE(state->pings.contains(QStringLiteral("🇫🇷 Unmeasured")));

    // One span per node tried, in order, with its length in milliseconds as the second member.
    const auto spans = watcher.nodeSpans();
    ASSERT_EQ(spans.size(), 3);
    SCOPED_TRACE(state->engine.logLines().join('\n').toStdString());
    EXPECT_GE(spans[0].second, 3000) << "answered node: the full automatic budget";
    EXPECT_GE(spans[1].second, 3000) << "unmeasured node: the full automatic budget";
    EXPECT_GE(spans[2].second, 500);
    EXPECT_LT(spans[2].second, 3000) << "silent node: the short budget";
}

TEST_F(Connecting, TheFirstNodeCarryingTrafficBringsTheLinkUp)
{
    // The mute node is tried first and fails, then the live one brings the link up.
    auto state = signedIn(
        Json::array({vmessNode("🇩🇪 Mute", mute.port()), renamed(live.nodeConfig(), "🇩🇪 Live")}));
    Watcher watcher(*state);
    runSync(state->connect(), 30s);

    EXPECT_EQ(attemptNotes(notes(*state)),
              (QStringList{"Подключаю: Mute (DE)", "Узел «Mute» не ответил.",
                           "Подключаю: Live (DE)", "Подключено: Live"}));
    EXPECT_EQ(watcher.links(), (QList{LinkState::connecting, LinkState::on}));
    EXPECT_EQ(state->link, LinkState::on);
    ASSERT_TRUE(state->activeNode);
    EXPECT_EQ(state->activeNode->title, QStringLiteral("Live"));
    EXPECT_TRUE(state->connectedAt);
    EXPECT_EQ(state->error, std::nullopt);
    // The watchdog runs once the link is up.
    EXPECT_TRUE(state->watchdog && state->watchdog->isActive());
    ASSERT_TRUE(state->engine.proxyAddress());
    // The system proxy is switched on and points at the engine's proxy address.
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("1"));
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyServer"), *state->engine.proxyAddress());

    // A connect while the link is up changes nothing.
    const int lines = state->engine.logLines().size();
    runSync(state->connect());
    EXPECT_EQ(state->engine.logLines().size(), lines);
    EXPECT_EQ(state->link, LinkState::on);
    runSync(state->disconnect());
}

TEST_F(Connecting, EmptyTryListsAndTheChosenNodesBudget)
{
    struct Case {
        const char *name;
        Json nodes;
        QString choose; // empty: automatic
        QString error;
        // The length of a span only gives a lower bound, since node start-up adds to the budget.
        qint64 minSpanMs; // of the one node tried; 0: none tried
    } cases[] = {
        {"only street nodes, hidden",
         Json::array(
             {vmessNode("🇩🇪 Улица 1", closedPort()), vmessNode("🇷🇺 Улица 2", closedPort())}),
         {},
         kNoneAnswered,
         0},
        {"chosen node gone", Json::array({renamed(live.nodeConfig(), "🇩🇪 Live")}),
         QStringLiteral("🇩🇪 Gone"), kNoneAnswered, 0},
        {"chosen silent node", Json::array({vmessNode("🇳🇱 Silent", closedPort())}),
         QStringLiteral("🇳🇱 Silent"), QStringLiteral("Узел «Silent» не ответил."), 1500},
    };
    std::vector<std::unique_ptr<AppState>> kept; // background work of each may still run
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kept.push_back(signedIn(c.nodes));
        AppState *state = kept.back().get();
        // Cleared so the taskkill check below sees only this case's calls.
        h.compat.clearJournal();
        if (!c.choose.isEmpty())
            runSync(state->selectNode(c.choose));
        Watcher watcher(*state);
        runSync(state->connect(), 30s);

        EXPECT_EQ(state->link, LinkState::failed);
        EXPECT_EQ(state->error, c.error);
        const auto spans = watcher.nodeSpans();
        // Zero means nothing was tried: no span, no taskkill and no "Подключаю" note.
        if (c.minSpanMs == 0) {
            EXPECT_TRUE(spans.isEmpty());
            EXPECT_TRUE(h.compat.journal(QStringLiteral("taskkill")).isEmpty())
                << "no core started";
            EXPECT_TRUE(attemptNotes(notes(*state)).filter(u"Подключаю").isEmpty());
        } else {
            ASSERT_EQ(spans.size(), 1);
            EXPECT_GE(spans[0].second, c.minSpanMs);
        }
        EXPECT_EQ(state->engine.process(), nullptr);
    }
}
} // namespace

namespace {
TEST_F(Connecting, ToggleDuringAnAttemptCancelsIt)
{
    // A long budget keeps the attempt running when the second toggle comes.
    h.timings.budgetAuto = 8s;
    auto state = signedIn(Json::array({vmessNode("🇩🇪 Mute", mute.port())}));
    // Kept so the first toggle's task can be waited for afterwards with done().
    Started attempt(state->toggle());
    // Waits until a core runs and a node is chosen, so the toggle below lands in the middle of an
    // attempt.
    ASSERT_TRUE(waitUntil([&] { return state->engine.process() && state->activeNode; }));
    ASSERT_EQ(state->link, LinkState::connecting);

    // Log size at this point, so only the notes written after the cancel are read below.
    const int mark = state->engine.logLines().size();
    Watcher watcher(*state);
    bool stoppedFirst = false;
    // Records whether the engine had already stopped at the change that showed the link off.
    QObject::connect(state.get(), &AppState::changed, [&] {
        if (state->link == LinkState::off)
            stoppedFirst = state->engine.process() == nullptr;
    });
    runSync(state->toggle());
    EXPECT_EQ(state->link, LinkState::off);
    EXPECT_TRUE(stoppedFirst) << "off only once the engine has stopped";

    ASSERT_TRUE(waitUntil([&] { return attempt.done(); }, 15s));
    EXPECT_EQ(watcher.links(), QList{LinkState::off}) << "the old attempt changed nothing more";
    EXPECT_EQ(state->activeNode, std::nullopt);
    EXPECT_EQ(state->error, std::nullopt);
    const QStringList after = notesFrom(*state, mark);
    // At most one note after the cancel, and only the mute node's failure.
    EXPECT_LE(after.size(), 1) << after.join('\n').toStdString();
    for (const QString &line : after)
        EXPECT_EQ(line, QStringLiteral("Узел «Mute» не ответил."));
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("0"));
}

// A disconnect while the engine is still inside `start`: the core that start launches late.
TEST_F(Connecting, ACoreLaunchedAfterADisconnectIsStoppedUnlessANewerAttemptBegan)
{
    // One pass without a newer attempt, one with a newer attempt started after the disconnect.
    for (const bool newerAttempt : {false, true}) {
        SCOPED_TRACE(newerAttempt ? "a newer attempt began" : "no newer attempt");
        auto state = signedIn(Json::array({renamed(live.nodeConfig(), "🇩🇪 Live")}));
        // Choosing the node limits the try list to it.
        runSync(state->selectNode(QStringLiteral("🇩🇪 Live")));
        Started attempt(state->connect());
        // Waits for the attempt to announce the node, while the core is not yet launched.
        ASSERT_TRUE(waitUntil([&] { return notes(*state).contains(u"Подключаю: Live (DE)"); }));
        ASSERT_EQ(state->engine.process(), nullptr) << "the core is not launched yet";
        runSync(state->disconnect());
        ASSERT_EQ(state->link, LinkState::off);

        // Without a newer attempt, the core that launched late is stopped and the system proxy
        // stays off.
        if (!newerAttempt) {
            ASSERT_TRUE(waitUntil([&] { return attempt.done(); }, 15s));
            EXPECT_EQ(state->engine.process(), nullptr);
            EXPECT_EQ(state->link, LinkState::off);
            EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("0"));
            EXPECT_FALSE(notes(*state).contains(u"Подключено: Live"));
        } else {
            // A newer attempt keeps the link: once both attempts are done the link is on with a
            // core that reaches the internet.
            Started newer(state->connect());
            ASSERT_TRUE(waitUntil([&] { return attempt.done() && newer.done(); }, 20s));
            EXPECT_EQ(state->link, LinkState::on)
                << state->engine.logLines().join('\n').toStdString();
            ASSERT_NE(state->engine.process(), nullptr);
            EXPECT_TRUE(runSync(state->engine.checkInternet()));
            EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("1"));
            EXPECT_EQ(h.compat.registryValue(kIs, "ProxyServer"), *state->engine.proxyAddress());
            runSync(state->disconnect());
        }
    }
}

TEST_F(Connecting, WholeComputerModeDeclinedAtThePromptFailsWithoutConnecting)
{
    // Refused consent plus proxyMode false: a tun connect whose elevation prompt is declined.
    h.compat.setConsent(false);
    auto state = signedIn(Json::array({renamed(live.nodeConfig(), "🇩🇪 Live")}), false);
    ASSERT_EQ(state->mode, ConnectMode::tun);
    Watcher watcher(*state);
    runSync(state->connect(), 20s);

    // The link never reached connecting: the failure comes before any node is tried.
    EXPECT_FALSE(watcher.links().contains(LinkState::connecting));
    EXPECT_EQ(state->link, LinkState::failed);
    EXPECT_EQ(state->error, WindowsEngine::kElevationDeniedText);
    EXPECT_TRUE(
        notes(*state).contains(QStringLiteral("Ошибка: ") + WindowsEngine::kElevationDeniedText));
    EXPECT_TRUE(h.exits->isEmpty());
    const auto prompts = h.compat.journal(QStringLiteral("powershell"));
    ASSERT_EQ(prompts.size(), 1);
    // The one prompt asks to run the program elevated with --connect and was answered with exit
    // code 1.
    EXPECT_TRUE(prompts[0].args.last().endsWith(u"-ArgumentList '--connect' -Verb RunAs"))
        << prompts[0].args.last().toStdString();
    EXPECT_EQ(prompts[0].exit, 1);
    EXPECT_EQ(state->engine.process(), nullptr);
}
} // namespace
