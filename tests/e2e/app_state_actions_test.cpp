// AppState's account, settings and update actions against the local service, the stand-ins
// and the real stand-in core.
#include "core/app_state.h"

#include "loopback/v2ray_node.h"
#include "tests/support/app_harness.h"
#include "tests/support/engine_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnel;
using namespace tarnel::loopback;
using namespace tarnel::test;

namespace {
// Every test that adds this key or logs in with it expects the harness token to be the one taken
// from the link's last path segment, stored sealed and kept out of the log.
const QString kKey = QStringLiteral("https://sub.example/sub/") + AppHarness::kToken;

// Each test gets a fresh harness `h` and a running node server `live`, so no state is shared
// between tests of this fixture.
class Actions : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Skipped rather than failed: these tests need a node that really carries traffic, and
        // without v2ray there is none.
        if (!V2rayNodeServer::available())
            GTEST_SKIP() << "v2ray is not installed";
        // The node must be listening before any test connects, or a failed connect would be
        // charged to AppState instead of to the node.
        ASSERT_TRUE(live.waitListening());
    }

    // Returns the harness's signed-in state for these nodes; with `connect`, it also runs one
    // connect to completion within 30 s and expects the link on, printing the engine log when it
    // is not.
    std::unique_ptr<AppState> signedIn(const Json &nodes, bool connect)
    {
        auto state = h.signedIn(nodes);
        if (connect) {
            runSync(state->connect(), 30s);
            EXPECT_EQ(state->link, LinkState::on)
                << state->engine.logLines().join('\n').toStdString();
        }
        return state;
    }

    void offerUpdate(const QByteArray &installer)
    {
        // The manifest is signed by the harness signer and carries the installer's SHA-256 and
        // size, so the download can be checked against it; the installer route below must match
        // the file name given here.
        h.updates.route("/downloads/tarnel/version.json",
                        FixtureResponse::json(
                            200, h.signer.envelope(windowsPayload(
                                     QStringLiteral("0.4.0"), QStringLiteral("Tarnel-0.4.0.exe"),
                                     sha256Hex(installer), installer.size()))));
        h.updates.route("/downloads/tarnel/Tarnel-0.4.0.exe",
                        FixtureResponse::text(200, installer, "application/octet-stream"));
    }

    // Owns the local service, the update server, the compat layer and the profile folder that
    // every state made in a test reads and writes.
    AppHarness h;
    V2rayNodeServer live;
};

// Each case builds its own harness, so routes and stored preferences from one case cannot reach
// the next.
TEST_F(Actions, AddKeyAnswersTheLoginPageAndStoresOnlyAcceptedKeys)
{
    // Sent as the subscription-userinfo header in the "no nodes, expired" case, where an empty
    // node list is still accepted and the key stored.
    const QByteArray expired = "upload=0; download=0; total=0; expire=1000";
    // `answer` is what addKey hands the login page, with nullopt meaning accepted and nothing to
    // show; `stored` says whether the token must end up in the state and on disk.
    struct Case {
        const char *name;
        QString text;
        QByteArray body;
        QByteArray userinfo;
        std::optional<QString> answer;
        bool stored;
    } cases[] = {
        {"no key",
         QStringLiteral("здравствуйте"),
         "[]",
         {},
         QStringLiteral("Это не похоже на ключ. Скопируйте ссылку целиком из бота или с сайта."),
         false},
        {"unknown key",
         QStringLiteral("https://sub.example/sub/other123456"),
         "[]",
         {},
         QStringLiteral("Ключ не найден. Проверьте, что скопировали его целиком."),
         false},
        {"no nodes, the service's notice",
         kKey,
         "vless://x@h:1#%D0%9F%D0%B0%D1%83%D0%B7%D0%B0",
         {},
         QStringLiteral("Пауза"),
         false},
        {"no nodes, no notice",
         kKey,
         "[]",
         {},
         QStringLiteral("Сервер не прислал узлы. Напишите в поддержку."),
         false},
        {"no nodes, expired", kKey, "[]", expired, std::nullopt, true},
        {"nodes",
         kKey,
         QByteArray::fromStdString(Json::array({renamed(live.nodeConfig(), "🇩🇪 Live")}).dump()),
         {},
         std::nullopt,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness fresh;
        // Every case answers 200; what differs is the body and, for one case, the header.
        FixtureResponse response = FixtureResponse::text(200, c.body);
        if (!c.userinfo.isEmpty())
            response.headers.append({"subscription-userinfo", c.userinfo});
        // Only the harness token's path is routed, so the "unknown key" case, whose link ends in
        // another token, reaches no route.
        fresh.service.route("/api/sub/" + AppHarness::kToken.toUtf8(), response);
        const auto made = fresh.make();
        AppState &state = *made;
        // init runs first, so addKey works on a state that has already loaded its preferences.
        runSync(state.init());
        EXPECT_EQ(runSync(state.addKey(c.text)), c.answer);
        EXPECT_EQ(state.token.has_value(), c.stored);
        // Read back from the profile on disk, so the check covers what was persisted and not only
        // the in-memory state.
        const Preferences stored = fresh.storedPrefs();
        EXPECT_EQ(stored.protectedString(QStringLiteral("sub_token")),
                  c.stored ? std::optional(AppHarness::kToken) : std::nullopt);
        if (c.stored) {
            // The same key must not also exist as a plain string: the token is kept only in the
            // protected form.
            EXPECT_EQ(stored.string(QStringLiteral("sub_token")), std::nullopt) << "kept sealed";
            // Polled rather than checked once, because cached_info may be written after addKey has
            // returned.
            EXPECT_TRUE(waitUntil([&] {
                return fresh.storedPrefs().string(QStringLiteral("cached_info")).has_value();
            }));
        }
        // Checked in every case, accepted or refused: the token must appear in no engine log line.
        for (const QString &line : state.engine.logLines())
            EXPECT_FALSE(line.contains(AppHarness::kToken)) << line.toStdString();
    }
}

// Whatever else goes wrong under an account action reaches the login page as a message, with
// the cause in the log; here the preferences cannot be written (their folder is a file).
TEST(AccountActions, AnUnexpectedFailureIsAMessageForThePage)
{
    // The one message both actions are expected to return when the preferences cannot be written.
    const QString failure = QStringLiteral(
        "Не получилось. Попробуйте ещё раз, а если не выйдет — напишите в поддержку.");
    struct Case {
        const char *name;
        // Both actions are wrapped as functions returning their task, so one loop runs them on the
        // same broken profile.
        std::function<QCoro::Task<std::optional<QString>>(AppState &)> action;
    } cases[] = {
        {"adding a key", [](AppState &s) { return s.addKey(kKey); }},
        {"the e-mail login",
         [](AppState &s) {
             return s.loginByEmail(QStringLiteral("a@b.c"), QStringLiteral("1234"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        // Nodes and a login answer carrying kKey are served so that each action gets as far as
        // saving; the only thing that fails is the write.
        h.serveNodes(Json::array({vmessNode("🇩🇪 One", 9)}));
        h.service.route(
            "/api/web/cabinet/login",
            FixtureResponse::json(200, R"({"subscription_url":")" + kKey.toUtf8() + R"("})"));
        // A plain file; the preferences path is then put beneath it, so creating the preferences
        // file has to fail.
        QFile blocker(h.dir.filePath(QStringLiteral("not-a-folder")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        // Set before make, because the options are taken when the state is made; it captures
        // `blocker` by reference, which outlives the state.
        h.adjustOptions = [&](AppStateOptions &o) {
            o.preferencesPath = blocker.fileName() + QStringLiteral("/preferences.json");
        };
        auto state = h.make();
        runSync(state->init());
        EXPECT_EQ(runSync(c.action(*state), 20s), failure);
        // A key that could not be saved is not kept in the state either.
        EXPECT_EQ(state->token, std::nullopt);
        const QStringList lines = notes(*state);
        // Exactly one "Вход: " note: the cause is logged once, not once per layer.
        EXPECT_EQ(lines.filter(QStringLiteral("Вход: ")).size(), 1)
            << lines.join('\n').toStdString();
    }
}

TEST_F(Actions, EmailLoginSendsTrimmedTextsAndSignsInOnlyWithASubscription)
{
    const QByteArray requestCode = "/api/web/cabinet/resend-code";
    const QByteArray login = "/api/web/cabinet/login";
    const QByteArray trimmedEmail = R"({"email":"user@example.com"})";
    const QByteArray trimmedLogin = R"({"email":"user@example.com","code":"123456"})";
    const QByteArray withLink =
        R"({"subscription_url":"https://sub.example/sub/)" + AppHarness::kToken.toUtf8() + R"("})";
    const QString noSubscription = QStringLiteral("На этой почте пока нет подписки.");
    struct Case {
        const char *name;
        // Each case goes through one of two calls: requestEmailCode when `code` is empty,
        // loginByEmail otherwise.
        std::optional<QString> code; // none: ask for a code; else log in with it
        QByteArray path;
        FixtureResponse answer;
        QByteArray sent;
        std::optional<QString> result;
        bool signedIn;
    } cases[] = {
        {"code requested", std::nullopt, requestCode, FixtureResponse::json(200, "{}"),
         trimmedEmail, std::nullopt, false},
        {"code request refused", std::nullopt, requestCode,
         FixtureResponse::json(429, R"({"error":"Слишком много попыток"})"), trimmedEmail,
         QStringLiteral("Слишком много попыток"), false},
        {"login with a subscription", QStringLiteral(" 123456\t"), login,
         FixtureResponse::json(200, withLink), trimmedLogin, std::nullopt, true},
        {"login without a subscription", QStringLiteral("123456 "), login,
         FixtureResponse::json(200, R"({"subscription_url":null})"), trimmedLogin, noSubscription,
         false},
        {"login with an empty answer", QStringLiteral("\n123456"), login,
         FixtureResponse::json(200, {}), trimmedLogin, noSubscription, false},
        {"wrong code", QStringLiteral("123456"), login,
         FixtureResponse::json(400, R"({"error":"Неверный код"})"), trimmedLogin,
         QStringLiteral("Неверный код"), false},
    };
    const QString email = QStringLiteral("  user@example.com \n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness fresh;
        fresh.serveNodes(Json::array({renamed(live.nodeConfig(), "🇩🇪 Live")}));
        fresh.service.route(c.path, c.answer);
        const auto made = fresh.make();
        AppState &state = *made;
        runSync(state.init());
        // Records, at every change signal, whether a token was set at that moment, so the order of
        // notifications can be checked afterwards.
        QList<bool> tokenAtNotify;
        QObject::connect(&state, &AppState::changed,
                         [&] { tokenAtNotify << state.token.has_value(); });

        const std::optional<QString> result = c.code
                                                  ? runSync(state.loginByEmail(email, *c.code), 20s)
                                                  : runSync(state.requestEmailCode(email), 20s);
        EXPECT_EQ(result, c.result);
        const QList<ReceivedRequest> sent = fresh.service.requests();
        // The service also sees other requests, such as the node list, so the account request is
        // found by its path rather than by position.
        const auto account = std::find_if(
            sent.begin(), sent.end(), [&](const ReceivedRequest &r) { return r.path == c.path; });
        ASSERT_NE(account, sent.end());
        EXPECT_EQ(account->method, "POST");
        EXPECT_EQ(account->body, c.sent);

        const Preferences stored = fresh.storedPrefs();
        if (c.signedIn) {
            EXPECT_EQ(state.token, AppHarness::kToken);
            EXPECT_EQ(stored.protectedString(QStringLiteral("sub_token")), AppHarness::kToken);
            // One node, because serveNodes answered with a one-node list.
            ASSERT_EQ(state.nodes.size(), 1);
            // The first notify after the login already shows the shell.
            ASSERT_FALSE(tokenAtNotify.isEmpty());
            // No change signal during the login showed the signed-out state: the first already
            // carried the token.
            EXPECT_TRUE(tokenAtNotify.first());
        } else {
            EXPECT_EQ(state.token, std::nullopt);
            EXPECT_EQ(stored.protectedString(QStringLiteral("sub_token")), std::nullopt);
            // Without a sign-in, no notification ever showed a token and the node list for the
            // token was never requested.
            EXPECT_FALSE(tokenAtNotify.contains(true));
            EXPECT_EQ(fresh.service.requestCount("/api/sub/" + AppHarness::kToken.toUtf8()), 0);
        }
        for (const QString &line : state.engine.logLines())
            EXPECT_FALSE(line.contains(AppHarness::kToken)) << line.toStdString();
    }
}

TEST_F(Actions, RemoveKeyTakesTheLinkDownFirstAndKeepsTheSettings)
{
    // Starts with the link up, so the order of link-down and key removal can be observed.
    auto state = signedIn(Json::array({renamed(live.nodeConfig(), "🇩🇪 Live")}), true);
    Watcher watcher(*state);
    runSync(state->removeKey(), 20s);

    ASSERT_FALSE(watcher.seen.isEmpty());
    // The first change seen already has the link off: the link is taken down before anything else
    // of the removal is published.
    EXPECT_EQ(watcher.seen.first().link, LinkState::off);
    EXPECT_EQ(state->engine.process(), nullptr);
    EXPECT_EQ(state->token, std::nullopt);
    EXPECT_TRUE(state->nodes.isEmpty());
    EXPECT_EQ(state->selectedId, QStringLiteral("auto"));
    const Preferences stored = h.storedPrefs();
    // Each of these keys must be gone in both the plain and the protected form.
    for (const char *key : {"sub_token", "cached_nodes", "cached_info", "selected_node"}) {
        EXPECT_EQ(stored.string(QString::fromLatin1(key)), std::nullopt) << key;
        EXPECT_EQ(stored.protectedString(QString::fromLatin1(key)), std::nullopt) << key;
    }
    // Settings outlive the removal: the connect mode and the device id remain in the profile.
    EXPECT_EQ(stored.string(QStringLiteral("connect_mode")), QStringLiteral("proxy"));
    EXPECT_TRUE(stored.string(QStringLiteral("device_hwid")).has_value());
}

TEST_F(Actions, SetModeWhileOnRebuildsTheLinkInTheNewMode)
{
    // Refusing consent makes the elevation prompt for the tun mode fail.
    h.compat.setConsent(false);
    auto state = signedIn(Json::array({renamed(live.nodeConfig(), "🇩🇪 Live")}), true);
    Watcher watcher(*state);
    runSync(state->setMode(ConnectMode::tun), 20s);
    // setMode returns before the rebuilt link settles, so the failure is waited for.
    ASSERT_TRUE(waitUntil([&] { return state->link == LinkState::failed; }, 20s));

    // The watcher sees off and then failed only, with no connecting step in between.
    EXPECT_EQ(watcher.links(), (QList{LinkState::off, LinkState::failed}));
    EXPECT_EQ(state->error, WindowsEngine::kElevationDeniedText);
    // The new mode is stored even though the link could not be rebuilt in it.
    EXPECT_EQ(h.storedPrefs().string(QStringLiteral("connect_mode")), QStringLiteral("tun"));
    EXPECT_EQ(h.compat.journal(QStringLiteral("powershell")).size(), 1) << "the elevation request";
}

TEST_F(Actions, HidingStreetNodesMovesAChosenStreetNodeBackToAutomatic)
{
    // Two nodes from the same live server, differing only in name; one of them is a street node.
    auto state = signedIn(
        Json::array({renamed(live.nodeConfig(), "🇩🇪 Дом"), renamed(live.nodeConfig(), "🇩🇪 Улица")}),
        false);
    // Street nodes are shown, one is chosen and connected, so that hiding them later acts on an
    // active choice.
    runSync(state->setShowStreet(true));
    runSync(state->selectNode(QStringLiteral("🇩🇪 Улица")));
    runSync(state->connect(), 30s);
    ASSERT_EQ(state->link, LinkState::on);
    ASSERT_EQ(state->activeNode->title, QStringLiteral("Улица"));

    // Hiding them moves the choice back to automatic and stores both settings; the link then comes
    // back up on the other node.
    runSync(state->setShowStreet(false), 20s);
    EXPECT_EQ(state->selectedId, QStringLiteral("auto"));
    EXPECT_EQ(h.storedPrefs().string(QStringLiteral("selected_node")), QStringLiteral("auto"));
    EXPECT_EQ(h.storedPrefs().boolean(QStringLiteral("show_street")), false);
    ASSERT_TRUE(waitUntil(
        [&] { return state->link == LinkState::on && state->activeNode->title == u"Дом"; }, 30s));
    // Disconnected so the core does not outlive the test.
    runSync(state->disconnect());
}

TEST_F(Actions, ADeclinedAutostartLeavesTheSwitchOffWithItsMessage)
{
    // The consent prompt is answered with a refusal, so turning autostart on fails.
    h.compat.setConsent(false);
    auto state = h.make();
    runSync(state->init());
    QList<bool> busy;
    // Snapshot of autostartBusy at every change signal.
    QObject::connect(state.get(), &AppState::changed, [&] { busy << state->autostartBusy; });
    runSync(state->setStartWithWindows(true), 20s);

    // Exactly two notifications: busy while the request runs, then not busy with the outcome.
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_FALSE(state->startWithWindows);
    EXPECT_EQ(state->autostartError,
              QStringLiteral("Не получилось изменить: Windows не дал разрешение. Нажмите ещё раз и "
                             "подтвердите запрос."));
}

TEST_F(Actions, AManualCheckShowsAPutAwayOfferAgain)
{
    // The installer bytes only have to match the manifest; this test never installs.
    offerUpdate("installer");
    auto state = h.make();
    runSync(state->init());
    // An automatic check finds the offer but sets no message.
    runSync(state->checkForUpdate(false));
    ASSERT_TRUE(state->update);
    EXPECT_EQ(state->updateMessage, std::nullopt) << "an automatic check says nothing";
    // The offer is put away, and then a manual check brings it back with a message.
    state->hideUpdate();
    runSync(state->checkForUpdate(true));
    EXPECT_FALSE(state->updateHidden);
    EXPECT_EQ(state->updateMessage, QStringLiteral("Доступна версия 0.4.0"));
}

// Declined at the consent prompt, or no launcher to start at all: the old version stays, with
// the same message and the same roll-back.
TEST_F(Actions, InstallWhileConnectedWithTheInstallerRefusedRebuildsTheLink)
{
    // Both cases reach the same refusal by different routes and must leave the same state behind.
    const struct {
        const char *name;
        bool consent;
        bool launcherMissing;
    } cases[] = {
        {"installer declined", false, false},
        {"no launcher", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reuses the fixture's harness: consent and routes are set again for each case before it
        // signs in.
        h.compat.setConsent(c.consent);
        // With consent, an installer that would start and succeed: only the missing launcher
        // can make this a refusal.
        offerUpdate(c.consent ? QByteArray("#!/bin/sh\nexit 0\n") + QByteArray(64 * 1024, '#')
                              : QByteArray(64 * 1024, 'x'));
        // Each case signs in and connects afresh, so the install always starts with the link up.
        auto state = signedIn(Json::array({renamed(live.nodeConfig(), "🇩🇪 Live")}), true);
        runSync(state->checkForUpdate(false));
        ASSERT_TRUE(state->update);
        // Outer optional: set once, at the first change that shows the link off; inner: the stored
        // resume_connect at that moment.
        std::optional<std::optional<bool>> resumeWhenDown;
        QObject::connect(state.get(), &AppState::changed, [&] {
            if (state->link == LinkState::off && !resumeWhenDown)
                resumeWhenDown = h.storedPrefs().boolean(QStringLiteral("resume_connect"));
        });
        {
            // The braces end the ToolFolder's life as soon as installUpdate has finished; with
            // launcherMissing it maps powershell to an empty value.
            std::optional<ToolFolder> tools;
            if (c.launcherMissing)
                tools.emplace(QMap<QString, QString>{{QStringLiteral("powershell"), {}}});
            runSync(state->installUpdate(), 30s);
        }

        ASSERT_TRUE(resumeWhenDown);
        // resume_connect was already stored as true when the link went down, and it is cleared
        // again after the refusal.
        EXPECT_EQ(*resumeWhenDown, true) << "stored before the link went down";
        EXPECT_EQ(h.storedPrefs().boolean(QStringLiteral("resume_connect")), std::nullopt);
        EXPECT_EQ(state->updateError,
                  QStringLiteral("Windows не дал запустить установку. Нажмите ещё раз и "
                                 "подтвердите запрос."));
        EXPECT_FALSE(state->installing);
        EXPECT_EQ(state->downloadProgress, std::nullopt);
        EXPECT_TRUE(notes(*state).contains(u"Устанавливаю версию 0.4.0"));
        // After the refusal the link is brought back up without any further call from the test.
        EXPECT_TRUE(waitUntil([&] { return state->link == LinkState::on; }, 30s)) << "link rebuilt";
        runSync(state->disconnect());
    }
}
} // namespace
