// AppState's start-up: the preferences as stored, the cached subscription, the connect at
// start, and the program's elevated restart in whole-computer mode.
#include "core/app_state.h"

#include "loopback/v2ray_node.h"
#include "tests/support/app_harness.h"
#include "tests/support/app_state_probe.h"
#include "tests/support/engine_harness.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

using namespace tarnel;
using namespace tarnel::loopback;
using namespace tarnel::test;

namespace {
// Request path of the update check on the harness's update fixture; the tests count hits on it to
// see when a check has run.
const QString kUpdatePath = QStringLiteral("/downloads/tarnel/version.json");

// The JSON text of `nodes` as the cache holds them.
QString cachedText(const Json &subscription)
{
    // Runs the subscription's JSON text through parseSubscriptionBody and serialises each parsed
    // node with toJson. The result is an array of parsed nodes, not the raw subscription entries,
    // and it is the form the tests write into or compare with cached_nodes.
    Json array = Json::array();
    for (const VNode &node :
         parseSubscriptionBody(QString::fromStdString(subscription.dump()), {}).nodes)
        array.push_back(node.toJson());
    return QString::fromStdString(array.dump());
}

// With nothing stored, init must still reach ready and give each default. The only network
// activity is the update check, which waits firstUpdateCheck (300ms here) after init.
TEST(StartUp, EmptyPreferencesGiveTheDefaultsAndOnlyTheUpdateCheck)
{
    AppHarness h;
    h.timings.firstUpdateCheck = 300ms;
    auto state = h.make();
    bool readySeen = false;
    // The flag is sticky, so a ready seen at any emission of changed counts even if later
    // emissions carry other values.
    QObject::connect(state.get(), &AppState::changed,
                     [&] { readySeen = readySeen || state->ready; });
    runSync(state->init());

    EXPECT_TRUE(readySeen);
    EXPECT_EQ(state->token, std::nullopt);
    EXPECT_EQ(state->selectedId, QStringLiteral("auto"));
    EXPECT_EQ(state->mode, ConnectMode::tun);
    EXPECT_FALSE(state->connectOnLaunch);
    EXPECT_FALSE(state->showStreet);
    EXPECT_FALSE(state->startWithWindows);
    EXPECT_TRUE(state->nodes.isEmpty());
    // Right after init no update request has gone out yet, because the first check is delayed.
    // Within 5s exactly one has.
    EXPECT_EQ(h.updates.requestCount(kUpdatePath.toUtf8()), 0);
    EXPECT_TRUE(waitUntil([&] { return h.updates.requestCount(kUpdatePath.toUtf8()) == 1; }, 5s));
    // Waiting until checkingUpdate clears lets the check finish before the state is destroyed at
    // the end of the test.
    EXPECT_TRUE(waitUntil([&] { return !state->checkingUpdate; }, 10s));
    EXPECT_TRUE(h.service.requests().isEmpty()) << "no refresh without a key";
    EXPECT_EQ(state->link, LinkState::off);
}

// Each case starts from fresh stored preferences. A cache that is not a JSON array of nodes loads
// no nodes at all. Only the exact word "proxy" selects systemProxy; anything else, including
// "PROXY", empty or absent, gives tun.
TEST(StartUp, BrokenCachesAreDroppedWholeAndTheModeNeedsTheExactWord)
{
    const Json one = Json::array({vmessNode("🇩🇪 One", 9), vmessNode("🇩🇪 Two", 9)});
    const QString good = cachedText(one);
    // Swaps the closing bracket for ",5]", so "[{..},{..}]" becomes "[{..},{..},5]". The result is
    // still valid JSON, but the trailing number makes the whole cache be dropped, and the two good
    // nodes are lost with it.
    const QString withNumber = good.left(good.size() - 1) + QStringLiteral(",5]");
    struct Case {
        const char *name;
        std::optional<QString> nodes;
        std::optional<QString> mode;
        int nodeCount;
        ConnectMode expectedMode;
    } cases[] = {
        {"valid cache, proxy", good, QStringLiteral("proxy"), 2, ConnectMode::systemProxy},
        {"an object, tun", QStringLiteral("{\"id\":\"x\"}"), QStringLiteral("tun"), 0,
         ConnectMode::tun},
        {"array with a number, PROXY", withNumber, QStringLiteral("PROXY"), 0, ConnectMode::tun},
        {"not JSON, empty mode", QStringLiteral("[{"), QString(), 0, ConnectMode::tun},
        {"absent, absent", std::nullopt, std::nullopt, 0, ConnectMode::tun},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, so no stored value from an earlier case is seen by a later
        // one.
        AppHarness h;
        h.presetPrefs([&](Preferences &p) {
            if (c.nodes)
                runSync(p.setString(QStringLiteral("cached_nodes"), *c.nodes));
            if (c.mode)
                runSync(p.setString(QStringLiteral("connect_mode"), *c.mode));
            // An array where the usage object belongs. In every case, expire must stay empty and
            // total must stay 0.
            runSync(p.setString(QStringLiteral("cached_info"), QStringLiteral("[1]")));
        });
        auto state = h.make();
        runSync(state->init());
        EXPECT_EQ(state->nodes.size(), c.nodeCount);
        EXPECT_EQ(state->mode, c.expectedMode);
        EXPECT_EQ(state->info.expire, std::nullopt);
        EXPECT_EQ(state->info.total, 0);
    }
}

TEST(StartUp, StoredSettingsAndAValidCachedUsageAreReadBack)
{
    AppHarness h;
    const Json subscription = Json::array({vmessNode("🇩🇪 One", 9), vmessNode("🇳🇱 Two", 9)});
    // Milliseconds with a non-zero sub-second part (123), so reading the value back only matches
    // if expire keeps millisecond precision.
    const qint64 expire = 1'900'000'000'123;
    h.presetPrefs([&](Preferences &p) {
        runSync(p.setString(QStringLiteral("selected_node"), QStringLiteral("🇳🇱 Two")));
        runSync(p.setBool(QStringLiteral("connect_on_launch"), true));
        runSync(p.setBool(QStringLiteral("show_street"), true));
        runSync(p.setString(QStringLiteral("connect_mode"), QStringLiteral("proxy")));
        // Nodes are stored sealed here, the form a current cache has.
        runSync(p.setProtected(QStringLiteral("cached_nodes"), cachedText(subscription)));
        runSync(
            p.setString(QStringLiteral("cached_info"),
                        QStringLiteral(R"({"expire":%1,"total":5000,"used":1200})").arg(expire)));
    });
    auto state = h.make();
    runSync(state->init());

    // The selection keeps the stored id with its flag, while the node's title at index 1 comes
    // back as plain "Two".
    EXPECT_EQ(state->selectedId, QStringLiteral("🇳🇱 Two"));
    EXPECT_TRUE(state->connectOnLaunch);
    EXPECT_TRUE(state->showStreet);
    EXPECT_EQ(state->mode, ConnectMode::systemProxy);
    ASSERT_EQ(state->nodes.size(), 2);
    EXPECT_EQ(state->nodes[1].title, QStringLiteral("Two"));
    ASSERT_TRUE(state->info.expire);
    EXPECT_EQ(state->info.expire->toMSecsSinceEpoch(), expire);
    EXPECT_EQ(state->info.total, 5000);
    EXPECT_EQ(state->info.used, 1200);
    EXPECT_EQ(state->link, LinkState::off) << "no key: no connect at start";
}

// The cache holds the nodes' credentials: sealed like the token. One left unsealed by an
// older version still loads, once, and is sealed from then on.
TEST(StartUp, TheNodeCacheIsSealedAndAnOlderUnsealedOneLoadsOnce)
{
    AppHarness h;
    const Json subscription = Json::array({vmessNode("🇩🇪 One", 9)});
    // The node's user id is a credential. Its bytes serve as a marker for finding the cache in
    // clear text in the raw preferences file.
    const std::string userId =
        subscription[0]["outbounds"][0]["settings"]["vnext"][0]["users"][0]["id"];
    const QString clear = cachedText(subscription);
    // A precondition: if the clear cache lacked the id, the later absence checks would pass
    // without proving anything.
    ASSERT_TRUE(clear.contains(QString::fromStdString(userId)));
    h.presetPrefs(
        [&](Preferences &p) { runSync(p.setString(QStringLiteral("cached_nodes"), clear)); });
    // Reads the file's raw bytes, or gives an empty array if it cannot be opened.
    const auto rawPrefs = [&] {
        QFile f(h.prefsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    auto older = h.make();
    runSync(older->init());
    ASSERT_EQ(older->nodes.size(), 1);
    // After the first load the protected value opens to the same text, so init has resealed the
    // unsealed cache. The raw file no longer shows the id.
    EXPECT_EQ(h.storedPrefs().protectedString(QStringLiteral("cached_nodes")), clear);
    EXPECT_FALSE(rawPrefs().contains(QByteArray::fromStdString(userId)));

    // A second state loads from the sealed form only and gets the same node config.
    auto next = h.make();
    runSync(next->init());
    ASSERT_EQ(next->nodes.size(), 1);
    EXPECT_EQ(next->nodes[0].config, older->nodes[0].config);

    // A refresh stores them sealed too.
    auto refreshed = h.signedIn(Json::array({vmessNode("🇩🇪 One", 9), vmessNode("🇩🇪 Two", 9)}));
    ASSERT_TRUE(waitUntil([&] { return !rawPrefs().contains(QByteArray::fromStdString(userId)); }));
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = h.storedPrefs().protectedString(QStringLiteral("cached_nodes"));
        return stored && stored->contains(u"🇩🇪 Two");
    }));
    // Every refreshed node's credential must be absent from the raw file, not just the first
    // node's.
    for (const VNode &node : refreshed->nodes)
        EXPECT_FALSE(rawPrefs().contains(QByteArray::fromStdString(
            node.config["outbounds"][0]["settings"]["vnext"][0]["users"][0]["id"])));
}

// A token sealed on another computer (a copied profile) does not open here: the user is signed
// out and told so once in the log; start-up goes on.
TEST(StartUp, ATokenThatDoesNotOpenSignsOut)
{
    AppHarness h;
    // Served so that a subscription request, if one were made, would succeed; the count below
    // proves none was made.
    h.serveNodes(Json::array({vmessNode("🇩🇪 One", 9)}));
    h.presetPrefs([](Preferences &p) {
        // Written raw as a protected value that cannot be opened on this machine.
        p.put(QStringLiteral("sub_token"), Json{{"protected", "sealed@elsewhere"}});
        runSync(p.setString(QStringLiteral("connect_mode"), QStringLiteral("proxy")));
    });
    auto state = h.make();
    runSync(state->init());
    EXPECT_TRUE(state->ready);
    EXPECT_EQ(state->token, std::nullopt);
    EXPECT_EQ(state->mode, ConnectMode::systemProxy) << "the rest is read as usual";
    // Exactly one log note for the failed token, not one per attempt.
    EXPECT_EQ(notes(*state),
              QStringList{QStringLiteral(
                  "Сохранённый ключ не открывается на этом компьютере: войдите заново")});
    EXPECT_EQ(h.service.requestCount("/api/sub/" + AppHarness::kToken.toUtf8()), 0);
}

// Without the task tool the autostart state cannot be read: start-up still ends in `ready`,
// and the switch still ends its change with its message.
TEST(StartUp, AutostartWithoutItsToolLeavesStartUpAndTheSwitchWorking)
{
    AppHarness h;
    // Tools run by their full path in the stand-ins' folder: a folder without these two.
    ToolFolder noTools({{QStringLiteral("schtasks"), {}}, {QStringLiteral("net"), {}}});
    auto state = h.make();
    // The longer timeout leaves room for the missing tools to fail.
    runSync(state->init(), 20s);
    EXPECT_TRUE(state->ready);
    EXPECT_FALSE(state->startWithWindows);

    QList<bool> busy;
    // Records autostartBusy at every change signal.
    QObject::connect(state.get(), &AppState::changed, [&] { busy << state->autostartBusy; });
    runSync(state->setStartWithWindows(true), 20s);
    // Busy is set once when the change starts and cleared once when it ends, even though the tool
    // is missing. The switch stays off and carries the permission message.
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_FALSE(state->startWithWindows);
    EXPECT_EQ(state->autostartError,
              QStringLiteral("Не получилось изменить: Windows не дал разрешение. Нажмите ещё раз и "
                             "подтвердите запрос."));
}

TEST(StartUp, ThePeriodicTimerIsPreciseAndRefreshesAndChecks)
{
    AppHarness h;
    // A short period so several ticks fit in the wait below.
    h.timings.refreshPeriod = 400ms;
    auto state = h.signedIn(Json::array({vmessNode("🇩🇪 One", 9)}));
    // The probe reaches the state's private refresh timer.
    QTimer &timer = AppStateProbe::refreshTimer(*state);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.timerType(), Qt::PreciseTimer) << "a coarse timer may fire minutes early";
    EXPECT_EQ(timer.intervalAsDuration(), 400ms);
    const QByteArray subscription = "/api/sub/" + AppHarness::kToken.toUtf8();
    // Several ticks must each fetch the subscription and run an update check: at least three
    // fetches and two checks.
    EXPECT_TRUE(waitUntil(
        [&] {
            return h.service.requestCount(subscription) >= 3 &&
                   h.updates.requestCount(kUpdatePath.toUtf8()) >= 2;
        },
        20s));
    // Nothing a tick started may outlive the state.
    timer.stop();
    // After the timer stops, any refresh or check already started must still finish before the
    // state is destroyed.
    EXPECT_TRUE(waitUntil([&] { return !state->refreshing && !state->checkingUpdate; }, 20s));
}

// The user's refresh answers in order of weight: no network hides any older notice, then the
// service's notice, then plain success. Each step builds on what the previous one left.
TEST(Refresh, UpdateSubscriptionTellsOfflineBeforeANoticeBeforeSuccess)
{
    const QString offlineText =
        QStringLiteral("Нет связи с сервером. Показаны сохранённые данные.");
    const QString unknownKey =
        QStringLiteral("Ключ не найден. Проверьте, что скопировали его целиком.");
    AppHarness h;
    // The node points at a closed port, so these steps exercise only the refresh, never a
    // connection.
    const Json subscription = Json::array({vmessNode("🇩🇪 One", closedPort())});
    auto state = h.signedIn(subscription);
    ASSERT_EQ(state->nodes.size(), 1);
    const QString nodeId = state->nodes.first().id;
    const QByteArray path = "/api/sub/" + AppHarness::kToken.toUtf8();
    struct Step {
        const char *name;
        FixtureResponse response;
        QString answer;
        std::optional<QString> notice;
        // The steps run in order on one state. Each expects the notice and offline flag left by
        // the step before, plus its own response.
        bool offline;
    } steps[] = {
        {"the service's notice",
         FixtureResponse::text(200, "vless://x@h:1#%D0%9F%D0%B0%D1%83%D0%B7%D0%B0"),
         QStringLiteral("Пауза"), QStringLiteral("Пауза"), false},
        {"no network, the notice still set", FixtureResponse::text(503, "busy"), offlineText,
         QStringLiteral("Пауза"), true},
        {"the key refused", FixtureResponse::text(404, {}), unknownKey, unknownKey, false},
        {"nodes again", FixtureResponse::text(200, QByteArray::fromStdString(subscription.dump())),
         QStringLiteral("Подписка обновлена"), std::nullopt, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Replaces the fixture's answer for the subscription path before each step's refresh.
        h.service.route(path, step.response);
        EXPECT_EQ(runSync(state->updateSubscription(), 30s), step.answer);
        EXPECT_EQ(state->notice, step.notice);
        EXPECT_EQ(state->offline, step.offline);
        EXPECT_FALSE(state->refreshing);
        ASSERT_EQ(state->nodes.size(), 1) << "the shown nodes stay";
        EXPECT_EQ(state->nodes.first().id, nodeId);
    }
}

TEST(Refresh, AnEmptyNodeListWithNewUsageKeepsTheNodesAndStoresBoth)
{
    AppHarness h;
    const Json subscription =
        Json::array({vmessNode("🇩🇪 One", closedPort()), vmessNode("🇳🇱 Two", closedPort())});
    auto state = h.signedIn(subscription);
    ASSERT_EQ(state->nodes.size(), 2);
    const QString before = cachedText(subscription);
    // Both keys go, so only a new write can bring them back.
    runSync(state->preferences.remove(QStringLiteral("cached_nodes")));
    runSync(state->preferences.remove(QStringLiteral("cached_info")));

    // An expiry thirty days ahead, in seconds.
    const qint64 expire = QDateTime::currentSecsSinceEpoch() + 30 * 86400;
    // An empty node list with a usage header. used is upload plus download: 1000 + 2000 = 3000,
    // against total 50000.
    h.serveNodes(
        Json::array(),
        QStringLiteral("upload=1000; download=2000; total=50000; expire=%1").arg(expire).toUtf8());
    EXPECT_EQ(runSync(state->updateSubscription(), 30s), QStringLiteral("Подписка обновлена"));

    ASSERT_EQ(state->nodes.size(), 2);
    EXPECT_EQ(state->nodes[0].title, QStringLiteral("One"));
    EXPECT_EQ(state->nodes[1].title, QStringLiteral("Two"));
    EXPECT_EQ(state->info.total, 50000);
    EXPECT_EQ(state->info.used, 3000);
    ASSERT_TRUE(state->info.expire);
    EXPECT_EQ(state->info.expire->toSecsSinceEpoch(), expire);

    // The cache write is asynchronous; waiting for cached_info makes the checks below read a
    // finished write.
    ASSERT_TRUE(waitUntil(
        [&] { return h.storedPrefs().string(QStringLiteral("cached_info")).has_value(); }, 10s));
    const Preferences stored = h.storedPrefs();
    // The old nodes are written back as they were and stay sealed, even though the refresh
    // returned none.
    EXPECT_EQ(stored.protectedString(QStringLiteral("cached_nodes")), before);
    EXPECT_EQ(stored.string(QStringLiteral("cached_nodes")), std::nullopt) << "kept sealed";
    const SubInfo cachedInfo =
        SubInfo::fromJson(Json::parse(stored.string(QStringLiteral("cached_info"))->toStdString()));
    EXPECT_EQ(cachedInfo.total, 50000);
    EXPECT_EQ(cachedInfo.used, 3000);
    ASSERT_TRUE(cachedInfo.expire);
    EXPECT_EQ(cachedInfo.expire->toSecsSinceEpoch(), expire);
}

class StartUpConnect : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Tests that need a real node server skip on machines without v2ray, then wait for the
        // server to listen.
        if (!V2rayNodeServer::available())
            GTEST_SKIP() << "v2ray is not installed";
        ASSERT_TRUE(live.waitListening());
    }
    AppHarness h;
    V2rayNodeServer live;
};

TEST_F(StartUpConnect, ResumeConnectIsRemovedBeforeItsConnectStarts)
{
    // The served node keeps the live server's config under a new name with a flag.
    h.serveNodes(Json::array({renamed(live.nodeConfig(), "🇩🇪 Live")}));
    h.presetPrefs([&](Preferences &p) {
        runSync(p.setProtected(QStringLiteral("sub_token"), AppHarness::kToken));
        runSync(p.setString(QStringLiteral("connect_mode"), QStringLiteral("proxy")));
        runSync(p.setBool(QStringLiteral("resume_connect"), true));
    });
    auto state = h.make();
    // The outer optional records whether a connecting state was seen. The inner one is the stored
    // resume_connect at that moment, where nullopt means the key is gone.
    std::optional<std::optional<bool>> storedWhenConnecting;
    QObject::connect(state.get(), &AppState::changed, [&] {
        // Captures only at the first emission that shows connecting.
        if (state->link == LinkState::connecting && !storedWhenConnecting)
            storedWhenConnecting = h.storedPrefs().boolean(QStringLiteral("resume_connect"));
    });
    runSync(state->init());
    ASSERT_TRUE(waitUntil([&] { return state->link == LinkState::on; }, 30s));
    ASSERT_TRUE(storedWhenConnecting);
    // By the time connecting is first signalled, resume_connect has already been removed from the
    // stored file.
    EXPECT_EQ(*storedWhenConnecting, std::nullopt);
    runSync(state->disconnect());
}

TEST_F(StartUpConnect, ConnectArgumentConnectsWithCachedNodesWhenTheRefreshFoundNoNetwork)
{
    h.presetPrefs([&](Preferences &p) {
        runSync(p.setProtected(QStringLiteral("sub_token"), AppHarness::kToken));
        runSync(p.setString(QStringLiteral("connect_mode"), QStringLiteral("proxy")));
        runSync(p.setString(QStringLiteral("cached_nodes"),
                            cachedText(Json::array({renamed(live.nodeConfig(), "🇩🇪 Live")}))));
    });
    AppStateOptions options = h.options();
    // All four subscription bases point at a closed port, so every refresh attempt fails and the
    // state is marked offline.
    options.subscriptionBases =
        QStringList(4, QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    // The "--connect" argument asks for a connect at start even with no resume flag stored.
    AppState state({QStringLiteral("--connect")}, options);
    runSync(state.init());
    // Waits for either end state; the assert then shows the engine log if the link failed.
    waitUntil([&] { return state.link == LinkState::on || state.link == LinkState::failed; }, 30s);
    ASSERT_EQ(state.link, LinkState::on) << state.engine.logLines().join('\n').toStdString();
    EXPECT_TRUE(state.offline);
    // The active node is the cached one, named "Live" without its flag.
    EXPECT_EQ(state.activeNode->title, QStringLiteral("Live"));
    runSync(state.disconnect());
}

// The processes whose environment names this stand-in state: all started by this test.
QList<qint64> processesOf(const CompatState &compat)
{
    // One exact "NAME=value" entry that identifies processes run under this test's compat state
    // directory.
    const QByteArray marker = "TARNEL_COMPAT_STATE=" + compat.dir().toUtf8();
    QList<qint64> pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        // Skips /proc entries that are not process ids, and the test's own process.
        if (!numeric || pid == QCoreApplication::applicationPid())
            continue;
        QFile env(QStringLiteral("/proc/%1/environ").arg(pid));
        // environ is NUL-separated; processes whose environment cannot be read are skipped.
        if (env.open(QIODevice::ReadOnly) && env.readAll().split('\0').contains(marker))
            pids << pid;
    }
    return pids;
}

QStringList commandLine(qint64 pid)
{
    // cmdline is NUL-separated with a trailing NUL, so empty parts are dropped. An unreadable file
    // gives an empty list.
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray &part : f.readAll().split('\0'))
        if (!part.isEmpty())
            out << QString::fromUtf8(part);
    return out;
}

// The program's own start-up, as main runs it, with "--connect": the first refresh finds no
// service, the cached node is tried in whole-computer mode, the prompt is accepted, the
// elevated copy starts with "--connect" and this one ends with 0.
TEST(ElevatedRestart, AcceptedPromptStartsTheElevatedCopyWithConnectAndEnds)
{
    CompatState compat;
    // The elevation prompt in the compat state is answered with consent.
    compat.setConsent(true);
    QTemporaryDir home;
    const QString program = testTool(QStringLiteral("tarnel_app_tool"));
    ASSERT_TRUE(QFileInfo(program).isExecutable());
    {
        // The preferences go where the program looks under the redirected XDG_CONFIG_HOME. The
        // block ends before the program starts, after both writes have completed.
        QDir().mkpath(home.filePath(QStringLiteral("config/tarnel")));
        Preferences prefs(home.filePath(QStringLiteral("config/tarnel/preferences.json")));
        runSync(prefs.setProtected(QStringLiteral("sub_token"), AppHarness::kToken));
        runSync(prefs.setString(QStringLiteral("cached_nodes"),
                                cachedText(Json::array({vmessNode("🇩🇪 Node", closedPort())}))));
    }
    QProcess tarnel;
    // Every per-user location points into the temporary home, and the two removed variables keep
    // the program off the real user's folders.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.remove(QStringLiteral("LOCALAPPDATA"));
    // Both the service and the connectivity probe point at a closed port, so the refresh finds no
    // service and the node check fails.
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    env.insert(QStringLiteral("TARNEL_TEST_SERVICE"), nowhere);
    env.insert(QStringLiteral("TARNEL_TEST_PROBE"), nowhere + QStringLiteral("/generate_204"));
    tarnel.setProcessEnvironment(env);
    tarnel.start(program, {QStringLiteral("--connect")});
    // Up to 60 seconds for the program to end on its own.
    const bool finished = tarnel.waitForFinished(60000);

    // Whatever this test started ends here, by process id, before any other assertion.
    QList<QStringList> copies; // their command lines
    // Kills every process carrying the marker by id, and keeps the command lines of those started
    // from the same program path as the copies.
    for (const qint64 pid : processesOf(compat)) {
        const QStringList args = commandLine(pid);
        if (args.value(0) == program)
            copies << args;
        ::kill(pid_t(pid), SIGKILL);
    }
    // The program is killed if it hung, before the assert ends the test.
    if (!finished)
        tarnel.kill();
    ASSERT_TRUE(finished);
    EXPECT_EQ(tarnel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tarnel.exitCode(), 0) << tarnel.readAllStandardError().toStdString();

    // The compat journal of powershell calls must hold exactly one prompt, running the program
    // elevated with "--connect".
    const auto prompts = compat.journal(QStringLiteral("powershell"));
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0].args.last(),
              QStringLiteral("Start-Process -FilePath '%1' -ArgumentList '--connect' -Verb RunAs")
                  .arg(program));
    EXPECT_EQ(prompts[0].exit, 0);
    ASSERT_EQ(copies.size(), 1) << "the elevated copy runs";
    // The elevated copy gets only "--connect" after its program path.
    EXPECT_EQ(copies[0].mid(1), QStringList{QStringLiteral("--connect")});
}
} // namespace
