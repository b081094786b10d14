// The demo service program behind ./run, driven by the real AppState as the demo client would
// be: signing in by key and by e-mail, the automatic connection through its nodes with the
// fail-over from the node that never answers, a page fetched through the client's proxy, the
// update signed with the key this build made, and the set-up of the demo client's folders.
#include "core/app_state.h"

#include "loopback/v2ray_node.h"
#include "tests/support/app_harness.h"
#include "tests/support/demo_service_run.h"
#include "tests/support/engine_harness.h"

#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// Usage figures are in bytes, so 50 * kGiB is 53687091200 and the used figure below is built from
// the same unit.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;

// Each test gets a demo service of its own, started in SetUp, and builds its clients against that
// service's addresses.
class DemoService : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The skip comes before the service is made, so a machine without v2ray never starts one.
        if (!loopback::V2rayNodeServer::available())
            GTEST_SKIP() << "v2ray is not installed";
        // The optional lets a skipped test leave the service unmade; every test body may then
        // dereference demo freely.
        demo.emplace();
    }

    // The client as the demo build makes it: every service address on the demo service,
    // the probes on the service and on its site, the update key of this build's demo.
    std::unique_ptr<AppState> client()
    {
        AppStateOptions o = h.options();
        // QStringList(4, x) repeats the service address four times, so every subscription base the
        // client may try lands on the demo.
        o.subscriptionBases = QStringList(4, demo->service);
        o.engine.probeUrls = {demo->service + QStringLiteral("/generate_204"),
                              demo->site + QStringLiteral("generate_204")};
        // Both updater bases are the service, so any fall-back between them still reaches the
        // demo's update manifest.
        o.updater.bases = {demo->service, demo->service};
        // An unset variable gives an empty key; the update test asserts it is set before relying
        // on it.
        o.updater.publicKey = qEnvironmentVariable("TARNEL_DEMO_UPDATE_PUBLIC_KEY");
        auto state = std::make_unique<AppState>(QStringList{}, o);
        // The client is initialised before it is handed out, so callers see the stored key and
        // preferences already loaded.
        runSync(state->init());
        return state;
    }

    std::unique_ptr<AppState> signedIn()
    {
        // The preference has to be written before client() builds the AppState, because init reads
        // the connect mode once.
        h.presetPrefs([](Preferences &p) {
            runSync(p.setString(QStringLiteral("connect_mode"), QStringLiteral("proxy")));
        });
        auto state = client();
        // addKey yields nullopt on success and the user-facing message otherwise, as the wrong-key
        // check below relies on.
        EXPECT_EQ(runSync(state->addKey(demo->key), 20s), std::nullopt);
        return state;
    }

    QString page(std::optional<QString> proxy)
    {
        QNetworkProxy through(QNetworkProxy::NoProxy);
        if (proxy) {
            const QStringList hostPort = proxy->split(u':');
            through = QNetworkProxy(QNetworkProxy::HttpProxy, hostPort[0], hostPort[1].toUShort());
        }
        HttpClient http(through);
        HttpRequest request;
        request.url = QUrl(demo->site);
        // The body is read as UTF-8 because the pages are matched against Cyrillic text.
        return QString::fromUtf8(runSync(http.send(request), 15s).body);
    }

    AppHarness h;
    std::optional<DemoServiceRun> demo;
};

TEST_F(DemoService, TheKeySignsInWithFlaggedNodesAndUsageFigures)
{
    auto state = signedIn();

    struct Node {
        QString title;
        QString country;
        bool street;
    };
    // The order matters: nodes are compared index by index, so this list fixes the order the
    // service hands them out.
    const QList<Node> expected = {{"Варшава", "PL", false},
                                  {"Франкфурт", "DE", false},
                                  {"Амстердам", "NL", false},
                                  {"Москва, улица", "RU", true},
                                  {"Хельсинки", "FI", false}};
    // ASSERT rather than EXPECT, so a short list stops the test before the loop indexes past its
    // end.
    ASSERT_EQ(state->nodes.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(state->nodes[i].title, expected[i].title);
        EXPECT_EQ(state->nodes[i].country(), expected[i].country);
        EXPECT_EQ(state->nodes[i].isStreet(), expected[i].street)
            << expected[i].title.toStdString();
    }
    EXPECT_EQ(state->info.daysLeft(), 23);
    EXPECT_EQ(state->info.total, 50 * kGiB);
    // kGiB * 6 / 5 is integer division: 6442450944 / 5 gives 1288490188, so used is 11811160064 +
    // 1288490188 = 13099650252 bytes.
    EXPECT_EQ(state->info.used, 11 * kGiB + kGiB * 6 / 5);
    EXPECT_EQ(runSync(state->addKey(QStringLiteral("not-the-demo-key")), 20s),
              QStringLiteral("Ключ не найден. Проверьте, что скопировали его целиком."));
}

TEST_F(DemoService, TheEmailLoginTakesTheCodeFromTheConsoleOnce)
{
    auto state = client();
    // Each call asks for a code, then waits for the service to print it; an empty string means no
    // matching line appeared.
    const auto codeFor = [&](const QString &email) {
        EXPECT_EQ(runSync(state->requestEmailCode(email), 20s), std::nullopt);
        // The e-mail is trimmed and escaped, so "a.b@x" matches only its literal dots and padding
        // in the request does not reach the pattern.
        const auto line = demo->waitForLine(
            QRegularExpression(QStringLiteral("^One-time code for %1: (\\d{6})$")
                                   .arg(QRegularExpression::escape(email.trimmed()))));
        return line ? line->captured(1) : QString();
    };
    const QString wrongCode = QStringLiteral("Код не подошёл. Проверьте его или запросите новый.");

    const QString other = codeFor(QStringLiteral("someone@example.org"));
    ASSERT_FALSE(other.isEmpty()) << demo->console().toStdString();
    EXPECT_EQ(runSync(state->loginByEmail(QStringLiteral("someone@example.org"), other), 20s),
              QStringLiteral("На этой почте пока нет подписки."));

    // The address is sent padded with spaces; the code is only found if the request is matched to
    // the trimmed address.
    const QString code = codeFor(u' ' + demo->email + u' ');
    ASSERT_FALSE(code.isEmpty()) << demo->console().toStdString();
    // Picking whichever of two fixed codes the real one is not guarantees a wrong code even when
    // the real code is 111111.
    const QString wrong = code == u"111111" ? QStringLiteral("222222") : QStringLiteral("111111");
    EXPECT_EQ(runSync(state->loginByEmail(demo->email, wrong), 20s), wrongCode);
    EXPECT_EQ(runSync(state->loginByEmail(demo->email, code), 20s), std::nullopt);
    EXPECT_EQ(state->token, demo->key);
    EXPECT_EQ(state->nodes.size(), 5);
    // A code that has already signed in is rejected with the same message as a wrong one.
    EXPECT_EQ(runSync(state->loginByEmail(demo->email, code), 20s), wrongCode) << "used once";
}

TEST_F(DemoService, AutomaticConnectFailsOverAndCarriesThePageThroughTheNode)
{
    auto state = signedIn();
    // The log length before connecting marks where this attempt's notes begin, so earlier lines
    // are not counted.
    const int from = int(state->engine.logLines().size());
    runSync(state->connect(), 60s);

    ASSERT_EQ(state->link, LinkState::on) << state->engine.logLines().join('\n').toStdString();
    EXPECT_EQ(state->activeNode->title, u"Франкфурт");
    QStringList attempts;
    // Only the connect, node-failure and connected notes are kept, so the sequence below checks
    // the fail-over order and nothing else.
    for (const QString &line : notesFrom(*state, from))
        if (line.startsWith(u"Подключаю") || line.startsWith(u"Узел") ||
            line.startsWith(u"Подключено"))
            attempts << line;
    EXPECT_EQ(attempts, (QStringList{"Подключаю: Варшава (PL)", "Узел «Варшава» не ответил.",
                                     "Подключаю: Франкфурт (DE)", "Подключено: Франкфурт"}));

    // The same page differs by route: through the proxy the site names the node, while a direct
    // fetch says it came directly.
    EXPECT_TRUE(page(state->engine.proxyAddress()).contains(u"через узел «Франкфурт»"));
    EXPECT_TRUE(page(std::nullopt).contains(u"напрямую"));
    runSync(state->disconnect());
}

TEST_F(DemoService, TheUpdateVerifiesWithThisBuildsDemoKeyAndItsInstallerRunsOnce)
{
    // The test needs the build's demo key in the environment; without it the service's key could
    // not be compared.
    ASSERT_FALSE(qEnvironmentVariable("TARNEL_DEMO_UPDATE_PUBLIC_KEY").isEmpty());
    EXPECT_EQ(demo->updateKey, qEnvironmentVariable("TARNEL_DEMO_UPDATE_PUBLIC_KEY"));
    h.compat.setAdmin(true);
    auto state = client();
    runSync(state->checkForUpdate(true), 20s);
    ASSERT_TRUE(state->update) << state->engine.logLines().join('\n').toStdString();
    EXPECT_TRUE(isNewerVersion(state->update->version, appVersion()));
    EXPECT_EQ(state->update->notes.size(), 3);

    runSync(state->installUpdate(), 30s);
    EXPECT_EQ(state->updateError, std::nullopt);
    EXPECT_TRUE(state->installing);
    EXPECT_TRUE(
        demo->waitForLine(QRegularExpression(QStringLiteral("^The demo installer ran with: /S "))))
        << demo->console().toStdString();

    // The first client is destroyed before the second is made, so the two never share preferences
    // or the engine at once.
    state.reset();
    auto next = client(); // the next start of the client, as the installer would have left it
    runSync(next->checkForUpdate(true), 20s);
    EXPECT_EQ(next->updateMessage, QStringLiteral("У вас последняя версия"));
}

// The program without a running service.
class DemoProgram : public ::testing::Test {
  protected:
    // Runs the demo program to completion with up to 20 seconds, checks its exit code and keeps
    // its standard error in m_err for the test to inspect.
    QString run(const QStringList &args, const QProcessEnvironment &env, int expectedExit)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(DemoServiceRun::program(), args);
        EXPECT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), expectedExit) << p.readAllStandardError().toStdString();
        m_err = QString::fromUtf8(p.readAllStandardError());
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // A fresh temporary directory per test holds the config, compat state and service home, so no
    // run sees another's files.
    QTemporaryDir folders;
    QString m_err;
};

TEST_F(DemoProgram, PrepareClientPresetsOnlyWhatIsMissing)
{
    AppHarness h;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folders.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TARNEL_COMPAT_STATE"), folders.filePath(QStringLiteral("compat")));
    const QString prefsPath = folders.filePath(QStringLiteral("config/tarnel/preferences.json"));

    // On empty folders the program has presets to write, and it reports them on standard output.
    EXPECT_FALSE(run({QStringLiteral("prepare-client")}, env, 0).isEmpty());
    AppStateOptions o = h.options();
    o.preferencesPath = prefsPath;
    AppState state({}, o);
    runSync(state.init());
    EXPECT_EQ(state.mode, ConnectMode::systemProxy);
    {
        ScopedEnv demoStandIns("TARNEL_COMPAT_STATE",
                               folders.filePath(QStringLiteral("compat")).toUtf8());
        EXPECT_TRUE(runSync(WindowsEngine::isElevated()));
    }

    // With the mode changed by the user, the second run finds nothing missing: it prints nothing
    // and leaves "tun" in place.
    runSync(state.setMode(ConnectMode::tun));
    EXPECT_EQ(run({QStringLiteral("prepare-client")}, env, 0), QString())
        << "nothing missing, nothing written";
    EXPECT_EQ(Preferences(prefsPath).string(QStringLiteral("connect_mode")), u"tun");
}

TEST_F(DemoProgram, ATakenPortIsNamedWithAWayOut)
{
    QTcpServer holder;
    // Port 0 lets the system pick a free port; holding it open makes the same port unavailable to
    // the service.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const QString home = folders.filePath(QStringLiteral("service"));
    // The site port of 0 keeps the second listener out of the way, so only the taken service port
    // can fail.
    run({QStringLiteral("serve"), QStringLiteral("--home"), home, QStringLiteral("--port"),
         QString::number(holder.serverPort()), QStringLiteral("--site-port"), QStringLiteral("0")},
        QProcessEnvironment::systemEnvironment(), 1);
    EXPECT_TRUE(
        m_err.contains(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(holder.serverPort())))
        << m_err.toStdString();
    // The error names the build define, so the message offers a way to pick another port.
    EXPECT_TRUE(m_err.contains(u"-DTARNEL_DEMO_PORT=")) << m_err.toStdString();
    // A failed start must not leave ready.json, which would signal a service that is not there.
    EXPECT_FALSE(QFile::exists(QDir(home).filePath(QStringLiteral("ready.json"))));
}

} // namespace
