// The user's journeys in the program's real window on an X server of their own (Xvfb, with a
// notification area from trayer), against the demo service, driven from outside by pointer
// and keyboard (xdotool) as a user does: signing in with the key pasted from the clipboard,
// connecting and fetching a page through the client's proxy, the watchdog moving to another
// node when the node dies, copying the connection log from the settings, closing the window
// and quitting from the tray's menu, and the update on the next start. The journeys follow
// one another as one user's day does: each starts where the one before ended. A journey that
// fails leaves a picture of the screen in <build>/journeys-failed.
#include "core/http.h"
#include "tests/support/compat_state.h"
#include "tests/support/demo_service_run.h"
#include "tests/support/journey_client.h"
#include "tests/support/x_display.h"

#include "loopback/v2ray_node.h"

#include <QDir>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>

using namespace tarnel;
using namespace tarnel::test;

namespace {

const QString kInternetSettings =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The parent of a running process; 0 when it is gone or a zombie.
qint64 parentOf(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // "pid (name) state ppid ...": the name may hold spaces and brackets.
    const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return f.size() > 1 && f[0] != "Z" ? f[1].toLongLong() : 0;
}

QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> out;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        if (number && parentOf(child) == pid)
            out << child;
    }
    return out;
}

QList<qint64> descendantsOf(qint64 pid)
{
    QList<qint64> out = childrenOf(pid);
    for (qsizetype i = 0; i < out.size(); ++i)
        out += childrenOf(out[i]);
    return out;
}

// Kills the demo's node server whose traffic leaves from `source`.
bool killNodeServer(qint64 servicePid, const QString &source)
{
    for (qint64 pid : childrenOf(servicePid)) {
        const QList<QByteArray> cmd =
            readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
        const qsizetype at = cmd.indexOf("-config");
        if (at >= 0 && at + 1 < cmd.size() &&
            readFile(QString::fromLocal8Bit(cmd[at + 1])).contains('"' + source.toUtf8() + '"'))
            return ::kill(pid_t(pid), SIGKILL) == 0;
    }
    return false;
}

// Everything the journeys share: the X server and its notification area, the demo service,
// the user's folders and the stand-ins' state, the program and the clipboard's owner.
struct World {
    CompatState compat; // first: every child process uses its state
    XDisplay x;
    QTemporaryDir home;
    DemoServiceRun demo;
    QProcessEnvironment env;
    QProcess tray;
    QProcess clipboard;
    std::unique_ptr<JourneyClient> client;

    World()
    {
        env = x.environment();
        const std::pair<const char *, const char *> folders[] = {
            {"XDG_CONFIG_HOME", "config"}, {"LOCALAPPDATA", "local"}, {"XDG_RUNTIME_DIR", "run"}};
        for (const auto &[variable, folder] : folders) {
            env.insert(variable, home.filePath(folder));
            QDir().mkpath(home.filePath(folder));
        }
        QFile::setPermissions(home.filePath("run"), QFileDevice::ReadOwner |
                                                        QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
        // As ./run prepares the demo client: browsers-only mode; the stand-ins' state exists
        // already, so the user is made an administrator here, as it does on a fresh folder.
        compat.setAdmin(true);
        compat.setConsent(true);
        QProcess prepare;
        prepare.setProcessEnvironment(env);
        prepare.start(DemoServiceRun::program(), {QStringLiteral("prepare-client")});
        prepare.waitForFinished(20000);

        tray.setProcessEnvironment(env);
        tray.start(QStringLiteral("trayer"),
                   {"--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32",
                    "--SetDockType", "false", "--SetPartialStrut", "false"});
        tray.waitForStarted(10000);
        waitUntil(
            [&] {
                return !x.xdotool({"search", "--onlyvisible", "--class", "trayer"}).isEmpty();
            },
            20s);
    }
    ~World()
    {
        client.reset();
        for (QProcess *p : {&tray, &clipboard}) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    void startClient() { client = std::make_unique<JourneyClient>(env, demo.home()); }

    // The user copies `text`: a clipboard owner on the display that stays until replaced.
    void copyToClipboard(const QString &text)
    {
        clipboard.kill();
        clipboard.waitForFinished(5000);
        clipboard.setProcessEnvironment(env);
        clipboard.start(QStringLiteral("xclip"),
                        {"-quiet", "-selection", "clipboard", "-loops", "0"});
        clipboard.write(text.toUtf8());
        clipboard.closeWriteChannel();
        // It owns the clipboard once it has read all of the text.
        waitUntil([&] { return clipboardText() == text; }, 10s);
    }
    QString clipboardText() const
    {
        return x.run(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    }

    // The system proxy the program set: "host:port" while it is on.
    std::optional<QString> systemProxy() const
    {
        if (compat.registryValue(kInternetSettings, "ProxyEnable") != u"1")
            return std::nullopt;
        return compat.registryValue(kInternetSettings, "ProxyServer");
    }

    // A page of the demo's site as a browser on the system proxy gets it.
    QString page() const
    {
        const auto proxy = systemProxy();
        if (!proxy)
            return {};
        HttpClient http(QNetworkProxy(QNetworkProxy::HttpProxy, proxy->section(u':', 0, 0),
                                      proxy->section(u':', 1).toUShort()));
        HttpRequest request;
        request.url = QUrl(demo.site);
        try {
            return QString::fromUtf8(runSync(http.send(request), 15s).body);
        } catch (...) {
            return {};
        }
    }
};

class Journeys : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        const QStringList missing =
            XDisplay::missing({"Xvfb", "xdotool", "xclip", "trayer", "import"});
        if (!missing.isEmpty()) {
            s_skip = missing.join(", ") + QStringLiteral(" not installed");
            return;
        }
        if (!loopback::V2rayNodeServer::available()) {
            s_skip = QStringLiteral("v2ray is not installed");
            return;
        }
        try {
            s_world = new World;
            s_world->startClient();
        } catch (const std::exception &e) {
            s_broken = QString::fromUtf8(e.what());
        }
    }
    static void TearDownTestSuite()
    {
        delete s_world;
        s_world = nullptr;
    }

    void SetUp() override
    {
        if (!s_skip.isEmpty())
            GTEST_SKIP() << s_skip.toStdString();
        ASSERT_TRUE(s_broken.isEmpty()) << s_broken.toStdString();
        ASSERT_FALSE(w().x.name().isEmpty()) << "Xvfb did not start";
    }
    void TearDown() override
    {
        if (!HasFailure() || !s_world)
            return;
        const QString dir =
            QDir(qEnvironmentVariable("TARNEL_BUILD_DIR")).filePath("journeys-failed");
        QDir().mkpath(dir);
        const QString path = QDir(dir).filePath(
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            ".png");
        if (w().x.screenshot(path))
            std::cout << "The screen at the failure: " << path.toStdString() << std::endl;
        std::cout << "Shown:\n" << client().names().toStdString() << std::endl;
    }

    static World &w() { return *s_world; }
    static JourneyClient &client() { return *s_world->client; }

    static bool shown(const QString &name)
    {
        const QList<ShownItem> items = client().screen();
        return std::ranges::any_of(items, [&](const ShownItem &i) { return i.name == name; });
    }
    // Clicks the middle of the first shown item named `name` (of class `kind` when given).
    static bool clickOn(const QString &name, const QString &kind = {}, Millis limit = 20s)
    {
        const auto item = client().waitFor(name, kind, limit);
        if (item)
            w().x.click(item->rect.center());
        return item.has_value();
    }

    static inline World *s_world = nullptr;
    static inline QString s_skip;
    static inline QString s_broken; // why the surroundings could not be set up
};

TEST_F(Journeys, PastingTheKeyFromTheClipboardOpensTheShell)
{
    ASSERT_TRUE(client().waitFor("Вставить ключ из буфера", {}, 30s)) << "no login page";
    w().copyToClipboard(w().demo.key);
    ASSERT_TRUE(clickOn("Вставить ключ из буфера"));
    // The main page: its connect button and the demo's nodes.
    EXPECT_TRUE(client().waitFor("Подключить", "tarnel::OrbitButton", 30s)) << "no shell";
    EXPECT_TRUE(client().waitFor("Хельсинки"));
}

TEST_F(Journeys, TheButtonConnectsAndAPageComesThroughTheNode)
{
    ASSERT_TRUE(clickOn("Подключить", "tarnel::OrbitButton"));
    ASSERT_TRUE(client().waitFor("Подключено", {}, 90s)) << "not connected";
    EXPECT_TRUE(client().waitFor("Отключить", "tarnel::OrbitButton"));
    // The first node never answers; the automatic order moves on to Frankfurt.
    EXPECT_TRUE(waitUntil([] { return w().page().contains(u"через узел «Франкфурт»"); }, 20s))
        << "through " << w().systemProxy().value_or("no system proxy").toStdString() << ": "
        << w().page().toStdString();
}

TEST_F(Journeys, TheWatchdogMovesToAnotherNodeWhenTheNodeDies)
{
    ASSERT_TRUE(killNodeServer(w().demo.pid(), QStringLiteral("127.0.0.2")))
        << "no node server of Frankfurt";
    // Amsterdam is the next node that answers.
    EXPECT_TRUE(waitUntil([] { return w().page().contains(u"через узел «Амстердам»"); }, 120s))
        << w().page().toStdString();
    EXPECT_TRUE(client().waitFor("Подключено"));
}

TEST_F(Journeys, TheSettingsShowTheConnectionLogAndCopyIt)
{
    ASSERT_TRUE(clickOn("Настройки"));
    ASSERT_TRUE(clickOn("Журнал подключения"));
    // The copy button works once the log has loaded.
    const auto copy =
        client().waitFor([](const ShownItem &i) { return i.name == u"Скопировать" && i.enabled; });
    ASSERT_TRUE(copy) << "no log dialog";
    w().x.click(copy->rect.center());
    EXPECT_TRUE(waitUntil(
        [] {
            const QString copied = w().clipboardText();
            return copied.contains(u"Подключено: Франкфурт") &&
                   copied.contains(u"Подключено: Амстердам");
        },
        10s))
        << w().clipboardText().toStdString();
    ASSERT_TRUE(clickOn("Закрыть", "tarnel::TextButton"));
    EXPECT_TRUE(waitUntil([] { return !shown("Скопировать"); }, 10s)) << "the log dialog stays";
}

TEST_F(Journeys, ClosingKeepsTheProgramAndTheTrayMenuQuitsIt)
{
    ASSERT_TRUE(w().systemProxy()) << "not connected";
    const QList<qint64> started = descendantsOf(client().process().processId());
    ASSERT_FALSE(started.isEmpty()) << "no core";

    ASSERT_TRUE(clickOn("Закрыть", "tarnel::CaptionButton"));
    ASSERT_TRUE(waitUntil([] { return w().x.windowId("Tarnel").isEmpty(); }, 10s))
        << "the window stays shown";
    EXPECT_EQ(client().process().state(), QProcess::Running);
    EXPECT_TRUE(w().systemProxy()) << "the link stays up";

    // The icon is the notification area's only one: its middle.
    const QString area =
        w().x.xdotool({"search", "--onlyvisible", "--class", "trayer"}).section(u'\n', 0, 0);
    const XGeometry g = w().x.geometry(area);
    w().x.click(QPoint(g.x + g.w / 2, g.y + g.h / 2), 3);
    ASSERT_TRUE(clickOn("Выйти", "QAction")) << "no tray menu";

    ASSERT_TRUE(client().process().waitForFinished(30000)) << "the program goes on";
    EXPECT_EQ(client().process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client().process().exitCode(), 0);
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::ranges::none_of(started, [](qint64 pid) { return parentOf(pid) != 0; });
        },
        10s))
        << "the core goes on";
    EXPECT_EQ(w().systemProxy(), std::nullopt) << "the system proxy stays set";
}

TEST_F(Journeys, TheNextStartOffersTheUpdateAndLaunchesTheInstaller)
{
    w().startClient();
    ASSERT_TRUE(client().waitFor("Подключить", "tarnel::OrbitButton", 30s))
        << "the key is not remembered";
    ASSERT_TRUE(clickOn("Обновить", "tarnel::RubinButton", 30s)) << "no update offered";
    EXPECT_TRUE(
        client().waitFor([](const ShownItem &i) { return i.name.startsWith(u"Скачиваем: "); }, 10s))
        << "no progress shown";
    EXPECT_TRUE(client().waitFor(
        [](const ShownItem &i) { return i.name.startsWith(u"Устанавливаем."); }, 30s));
    EXPECT_TRUE(w().demo.waitForLine(
        QRegularExpression(QStringLiteral("^The demo installer ran with: /S ")), 30s))
        << w().demo.console().toStdString();
    // The stand-in writes its journal line once the program it started is under way, which
    // may be after the installer's own line.
    EXPECT_TRUE(waitUntil([&] { return !w().compat.journal("powershell").isEmpty(); }, 30s))
        << "not through Start-Process";
}

} // namespace
