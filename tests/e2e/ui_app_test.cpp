// The root view, the tray and the shell around a real AppState: what shows while starting,
// signed out and signed in, the tray following the link and driving it, closing, quitting,
// the menu switch by width, and the update banner's looks.
#include "core/app_state.h"
#include "tests/support/app_harness.h"
#include "loopback/manifest_signer.h"
#include "tests/support/ui_harness.h"
#include "tests/support/ui_pixels.h"
#include "loopback/v2ray_node.h"
#include "ui/app/app_window.h"
#include "ui/kit/logo_view.h"
#include "ui/kit/theme.h"
#include "ui/shell/menus.h"
#include "ui/shell/shell.h"
#include "ui/shell/status_stroka.h"
#include "ui/shell/update_banner.h"
#include "ui/vhod/vhod_page.h"

#include <QApplication>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::test;
using namespace tarnel::loopback;

namespace {

const QString kIs =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

// The tray service as the program has it, counting what the root view asks of it.
class CountingTray : public QtTrayIcon {
  public:
    // Counters let tests check how often the root view touches the tray, for example that an
    // unrelated change sets neither tooltip nor menu.
    int toolTips = 0;
    int menus = 0;
    int removals = 0;
    // Each override counts and then forwards to QtTrayIcon, so the tray still holds the tooltip
    // and menu the tests read back.
    void setToolTip(const QString &text) override
    {
        ++toolTips;
        QtTrayIcon::setToolTip(text);
    }
    void setMenu(const QList<TrayMenuItem> &items) override
    {
        ++menus;
        QtTrayIcon::setMenu(items);
    }
    void remove() override
    {
        ++removals;
        QtTrayIcon::remove();
    }
};

// The window with a counting tray, put together as AppWindow does.
struct Desktop {
    // `atExit` sees the moment the program asks to end.
    explicit Desktop(AppState &state, bool hidden = false, std::function<void()> atExit = {})
        : window(hidden)
    {
        // The exit callback runs atExit before recording the code, so atExit observes the state at
        // the moment the program asks to end.
        root = new TarnelApp(state, window.windows, tray, [this, atExit](int code) {
            if (atExit)
                atExit();
            exits << code;
        });
        // The layout reparents root to window.window, which then owns it; zero margins let the
        // root fill the window.
        auto *frame = new QVBoxLayout(&window.window);
        frame->setContentsMargins(0, 0, 0, 0);
        frame->addWidget(root);
        // Pending events are processed so the root's first view is built before the constructor
        // returns.
        settle();
    }
    AppWindow window;
    CountingTray tray;
    TarnelApp *root;
    // Every exit code the root asks for, in order; it stays empty while the program keeps running.
    QList<int> exits;
};

// Flattens a menu for comparison: a separator becomes "—", any other item becomes key=label, e.g.
// "quit=Выйти".
QStringList labels(const QList<TrayMenuItem> &menu)
{
    QStringList out;
    for (const TrayMenuItem &item : menu)
        out << (item.isSeparator() ? QStringLiteral("—") : item.key + "=" + item.label);
    return out;
}

} // namespace

TEST(RootView, LogoUntilReadyThenTheLoginPageOrTheShellByTheKey)
{
    AppHarness h;
    h.serveNodes(Json::array({blackholeNode("🇩🇪 Берлин")}));
    auto state = h.make();
    // The view is built before init, so it must show the logo while neither page nor shell exists
    // yet.
    Desktop d(*state);
    ASSERT_NE(d.root->logo(), nullptr);
    EXPECT_TRUE(d.root->logo()->isVisible());
    EXPECT_EQ(d.root->shell(), nullptr);
    EXPECT_EQ(d.root->vhodPage(), nullptr);

    // After init, with no key stored, the logo gives way to the login page.
    runSync(state->init());
    settle();
    ASSERT_NE(d.root->vhodPage(), nullptr) << "no key stored: the login page";
    EXPECT_TRUE(d.root->vhodPage()->isVisible());
    EXPECT_EQ(d.root->logo(), nullptr);

    // Signing in stores the key and notifies: the shell replaces the page, no navigation.
    EXPECT_EQ(runSync(state->addKey(AppHarness::kToken), 20s), std::nullopt);
    // The shell appears on the state's notification; the login page is removed later, hence the
    // wait below.
    settle();
    ASSERT_NE(d.root->shell(), nullptr);
    EXPECT_TRUE(d.root->shell()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return d.root->vhodPage() == nullptr; }, 5s));
    EXPECT_EQ(d.root->shell()->page(), 0);

    // Removing the key brings a fresh login page back; the logo never returns.
    d.root->shell()->setPage(1);
    // Removing the key goes back to a fresh login page, not to the logo.
    runSync(state->removeKey());
    settle();
    ASSERT_NE(d.root->vhodPage(), nullptr);
    EXPECT_TRUE(d.root->vhodPage()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return d.root->shell() == nullptr; }, 5s));
    EXPECT_EQ(d.root->logo(), nullptr);
    // The new shell starts on page 0 although the previous shell had been moved to page 1.
    EXPECT_EQ(runSync(state->addKey(AppHarness::kToken), 20s), std::nullopt);
    ASSERT_NE(d.root->shell(), nullptr);
    EXPECT_EQ(d.root->shell()->page(), 0) << "a new shell starts on the main page";
}

TEST(Tray, TooltipAndMenuForEachLinkState)
{
    // One row per link state: the expected tooltip, then the menu labels; only the tooltip and the
    // toggle label change between states.
    const std::pair<LinkState, QStringList> expected[] = {
        {LinkState::off,
         {"Tarnel: отключено", "show=Открыть Tarnel", "toggle=Подключить",
          "refresh=Обновить подписку", "—", "quit=Выйти"}},
        {LinkState::connecting,
         {"Tarnel: подключаем", "show=Открыть Tarnel", "toggle=Отключить",
          "refresh=Обновить подписку", "—", "quit=Выйти"}},
        {LinkState::on,
         {"Tarnel: подключено", "show=Открыть Tarnel", "toggle=Отключить",
          "refresh=Обновить подписку", "—", "quit=Выйти"}},
        {LinkState::failed,
         {"Tarnel: не подключилось", "show=Открыть Tarnel", "toggle=Подключить",
          "refresh=Обновить подписку", "—", "quit=Выйти"}},
    };
    AppHarness h;
    auto state = h.make();
    Desktop d(*state);
    // Setting the link and emitting changed stands in for the engine, so each state is shown
    // without a real connection.
    for (const auto &[link, shown] : expected) {
        state->link = link;
        emit state->changed();
        EXPECT_EQ(QStringList{d.tray.toolTip()} + labels(d.tray.menu()), shown) << int(link);
        EXPECT_EQ(d.root->trayState(), link);
    }

    // A notify that changes something else leaves the tray alone.
    const int toolTips = d.tray.toolTips;
    const int menus = d.tray.menus;
    // An unrelated ping change still emits changed; the unchanged counters show the tray is
    // refreshed only when its own state moves.
    state->pings[QStringLiteral("x")] = 42;
    emit state->changed();
    EXPECT_EQ(d.tray.toolTips, toolTips);
    EXPECT_EQ(d.tray.menus, menus);
}

class Connected : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!V2rayNodeServer::available())
            GTEST_SKIP() << "v2ray is not installed";
        // The live node must be listening before signing in, or the first connect would find it
        // unreachable.
        ASSERT_TRUE(live.waitListening());
        state = h.signedIn(Json::array({renamed(live.nodeConfig(), "🇩🇪 Live")}));
    }
    // Connects and asserts a running core and the system proxy enabled; the ASSERTs end only this
    // helper on failure.
    void connect()
    {
        runSync(state->connect(), 30s);
        ASSERT_EQ(state->link, LinkState::on);
        ASSERT_NE(state->engine.process(), nullptr);
        ASSERT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("1"));
    }

    AppHarness h;
    V2rayNodeServer live;
    std::unique_ptr<AppState> state;
};

TEST_F(Connected, TrayActionsDriveTheLinkAndTheWindow)
{
    Desktop d(*state);
    // Hidden first, so the show action is seen to bring the window back.
    d.window.windows.hide();

    d.tray.choose(QStringLiteral("show"));
    EXPECT_TRUE(d.window.window.isVisible());

    // The tray toggle works asynchronously, so each state change is awaited and the menu label
    // checked after it.
    d.tray.choose(QStringLiteral("toggle"));
    ASSERT_TRUE(waitUntil([&] { return state->link == LinkState::on; }, 30s));
    EXPECT_EQ(labels(d.tray.menu())[1], QStringLiteral("toggle=Отключить"));
    d.tray.choose(QStringLiteral("toggle"));
    ASSERT_TRUE(waitUntil([&] { return state->link == LinkState::off; }, 10s));
    EXPECT_EQ(labels(d.tray.menu())[1], QStringLiteral("toggle=Подключить"));

    // The refresh is proven by a new subscription request; updatedAt may equal the earlier time if
    // the clock does not move, hence >=.
    const QDateTime before = *state->updatedAt;
    const QByteArray sub = "/api/sub/" + AppHarness::kToken.toUtf8();
    const int fetches = h.service.requestCount(sub);
    d.tray.choose(QStringLiteral("refresh"));
    ASSERT_TRUE(waitUntil(
        [&] { return h.service.requestCount(sub) > fetches && !state->refreshing; }, 10s));
    EXPECT_GE(*state->updatedAt, before);

    // An unknown menu key must neither crash nor ask the program to exit.
    d.tray.choose(QStringLiteral("no-such-item")); // ignored
    EXPECT_TRUE(d.exits.isEmpty());

    // A left click on the icon shows the hidden window.
    d.window.windows.hide();
    emit d.tray.leftPressed();
    EXPECT_TRUE(d.window.window.isVisible());
}

TEST_F(Connected, TheCloseButtonHidesTheWindowAndTheLinkStaysUp)
{
    Desktop d(*state);
    connect();
    // The caption's close button is found by its accessible name.
    auto *close = findNamed<Tappable>(&d.window.window, QStringLiteral("Закрыть"));
    ASSERT_NE(close, nullptr);
    test::click(*close);
    // Closing hides the window only: no exit code, the link stays on and the system proxy stays
    // enabled.
    EXPECT_FALSE(d.window.window.isVisible());
    EXPECT_TRUE(d.exits.isEmpty());
    EXPECT_EQ(state->link, LinkState::on);
    EXPECT_EQ(d.tray.menu()[1].label, QStringLiteral("Отключить"));
    EXPECT_EQ(h.compat.registryValue(kIs, "ProxyEnable"), QStringLiteral("1"));
    runSync(state->disconnect());
}

TEST_F(Connected, QuitWhileConnectedClearsTheProxyAndStopsTheCoreBeforeExitingWithZero)
{
    // What was true at the moment the program asked to end.
    std::optional<QString> proxyAtExit;
    // Starts true, so if atExit never ran the check below fails instead of passing by default.
    bool coreAtExit = true;
    Desktop d(*state, false, [&] {
        proxyAtExit = h.compat.registryValue(kIs, "ProxyEnable");
        coreAtExit = state->engine.process() != nullptr;
    });
    connect();
    d.tray.choose(QStringLiteral("quit"));
    ASSERT_TRUE(waitUntil([&] { return !d.exits.isEmpty(); }, 15s));
    // Exactly one exit, with code 0.
    EXPECT_EQ(d.exits, QList<int>{0});
    EXPECT_EQ(proxyAtExit, QStringLiteral("0"));
    EXPECT_FALSE(coreAtExit);
    EXPECT_EQ(state->link, LinkState::off);
    EXPECT_GE(d.tray.removals, 1);
    // After quitting, the window no longer holds back closing.
    EXPECT_FALSE(d.window.windows.preventsClose());
}

TEST(Window, AStartAtLogonShowsNoWindowButTheTray)
{
    AppHarness h;
    // "--autostart" marks a start at logon, which should keep the window hidden and only the tray
    // shown.
    auto state = h.make({QStringLiteral("--autostart")});
    Desktop d(*state, true);
    runSync(state->init());
    QApplication::processEvents();
    EXPECT_FALSE(d.window.window.isVisible());
    EXPECT_EQ(d.tray.toolTip(), QStringLiteral("Tarnel: отключено"));
    // While started at logon the window refuses to close, so closing it keeps the program in the
    // tray.
    EXPECT_TRUE(d.window.windows.preventsClose());
    emit d.tray.leftPressed();
    EXPECT_TRUE(d.window.window.isVisible());
}

TEST(Shell, SideMenuFrom760AndTheBottomMenuBelowKeepThePage)
{
    AppHarness h;
    h.serveNodes(Json::array({blackholeNode("🇩🇪 Берлин")}));
    auto state = h.signedIn(Json::array({blackholeNode("🇩🇪 Берлин")}));
    // Starts wide, 980 by 720, so the side menu is shown before the narrowing steps.
    AppWindow w(false, {980, 720});
    w.attach(*state, [](int) {});
    settle();
    Shell *shell = w.root->shell();
    ASSERT_NE(shell, nullptr);
    // Resizes the window and checks the shell follows its width, then reports whether the side
    // menu is in use at that width.
    auto shown = [&](int width) {
        w.window.resize(width, 700);
        settle();
        EXPECT_EQ(shell->width(), width);
        return shell->sideMenuShown();
    };
    // The breakpoint is 760: at 760 the side menu shows, and at 759 the bottom menu replaces it.
    EXPECT_TRUE(shown(760));
    EXPECT_TRUE(shell->bokMenu()->isVisible());
    EXPECT_FALSE(shell->nizMenu()->isVisible());

    // Choose the settings page in the side menu, then narrow the shell past the breakpoint.
    test::click(*shell->bokMenu()->items()[1]);
    EXPECT_EQ(shell->page(), 1);
    // Switching menus keeps page 1, and the bottom menu marks the same item as selected.
    EXPECT_FALSE(shown(759));
    EXPECT_TRUE(shell->nizMenu()->isVisible());
    EXPECT_EQ(shell->page(), 1);
    EXPECT_TRUE(shell->nizMenu()->items()[1]->isSelected());
    test::click(*shell->nizMenu()->items()[0]);
    EXPECT_EQ(shell->page(), 0);
    EXPECT_TRUE(shown(760));
    EXPECT_TRUE(shell->bokMenu()->items()[0]->isSelected());
    EXPECT_FALSE(shell->bokMenu()->items()[1]->isSelected());
}

TEST(Shell, StatusLineFollowsTheLink)
{
    AppHarness h;
    auto state = h.signedIn(Json::array({blackholeNode("🇩🇪 Берлин")}));
    AppWindow w(false);
    w.attach(*state, [](int) {});
    settle();
    auto *status = w.root->shell()->findChild<StatusStroka *>();
    ASSERT_NE(status, nullptr);
    // Each link state pairs a dot colour from V with the status text shown next to it.
    const std::tuple<LinkState, QRgb, const char *> looks[] = {
        {LinkState::off, V::tusk, "Отключено"},
        {LinkState::connecting, V::zoloto, "Подключаем"},
        {LinkState::on, V::zelen, "Связь есть"},
        {LinkState::failed, V::rubin, "Нет связи"},
    };
    for (const auto &[link, dot, text] : looks) {
        state->link = link;
        emit state->changed();
        EXPECT_EQ(status->text(), QString::fromUtf8(text));
        // The colour is compared as a QRgb value, alpha included.
        EXPECT_EQ(status->dotColor().rgba(), dot);
    }
}

TEST(UpdateBanner, OfferDownloadInstallAndFailureLooks)
{
    AppHarness h;
    auto state = h.signedIn(Json::array({blackholeNode("🇩🇪 Берлин")}));
    AppWindow w(false);
    w.attach(*state, [](int) {});
    settle();
    UpdateBanner *banner = w.root->shell()->banner();
    auto show = [&](auto edit) {
        edit(*state);
        emit state->changed();
        settle();
    };
    EXPECT_FALSE(banner->isVisible()) << "no update: no banner";

    show([](AppState &s) {
        // Six notes are given, but the banner shows only the first four, each prefixed with a
        // bullet.
        s.update = AppUpdate{
            QStringLiteral("0.3.8"), {}, {}, 0, {"один", "два", "три", "четыре", "пять", "шесть"}};
    });
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->title(), QStringLiteral("Доступна версия 0.3.8"));
    EXPECT_EQ(banner->notes(), (QStringList{"• один", "• два", "• три", "• четыре"}));
    EXPECT_TRUE(banner->offersButtons());
    EXPECT_EQ(banner->barFraction(), std::nullopt);

    // Percentages round to the nearest whole number: 0.004 shows 0% while 0.005 already shows 1%.
    const std::pair<double, const char *> percents[] = {{0.0, "Скачиваем: 0%"},
                                                        {0.004, "Скачиваем: 0%"},
                                                        {0.005, "Скачиваем: 1%"},
                                                        {0.5, "Скачиваем: 50%"},
                                                        {1.0, "Скачиваем: 100%"}};
    for (const auto &[progress, text] : percents) {
        show([p = progress](AppState &s) { s.downloadProgress = p; });
        EXPECT_EQ(banner->progressText(), QString::fromUtf8(text)) << progress;
        // The bar takes the raw fraction, unrounded, while the text shows the rounded percent.
        EXPECT_EQ(banner->barFraction(), progress);
        EXPECT_FALSE(banner->offersButtons());
    }

    // Installing replaces the bar; the buttons stay hidden while it runs.
    show([](AppState &s) {
        s.downloadProgress.reset();
        s.installing = true;
    });
    EXPECT_TRUE(banner->showsInstalling());
    EXPECT_EQ(banner->barFraction(), std::nullopt);
    EXPECT_FALSE(banner->offersButtons());

    // A failure brings the buttons back, so the user can try again or postpone.
    show([](AppState &s) {
        s.installing = false;
        s.updateError = QStringLiteral("Не удалось скачать обновление.");
    });
    EXPECT_TRUE(banner->offersButtons());
    EXPECT_FALSE(banner->showsInstalling());
    EXPECT_EQ(banner->errorText(), QStringLiteral("Не удалось скачать обновление."));

    // With no notes the banner shows an empty list, not an empty bullet.
    show([](AppState &s) { s.update->notes.clear(); });
    EXPECT_EQ(banner->notes(), QStringList{});

    // "Позже" puts the offer away for the run, unless a download is under way.
    auto *later = findNamed<Tappable>(banner, QStringLiteral("Позже"));
    ASSERT_NE(later, nullptr);
    test::click(*later);
    settle();
    EXPECT_TRUE(state->updateHidden);
    EXPECT_FALSE(banner->isVisible());
    // A download under way shows the banner even after "Позже" hid the offer.
    show([](AppState &s) { s.downloadProgress = 0.2; });
    EXPECT_TRUE(banner->isVisible());
}

TEST(UpdateBanner, AnOfferFoundByTheUpdateCheckShows)
{
    AppHarness h;
    auto state = h.signedIn(Json::array({blackholeNode("🇩🇪 Берлин")}));
    const QByteArray installer = "installer";
    // The manifest is signed by the harness's signer and names an installer whose SHA-256 and size
    // match the bytes above.
    h.updates.route(
        "/downloads/tarnel/version.json",
        FixtureResponse::json(200, h.signer.envelope(windowsPayload(
                                       QStringLiteral("0.4.0"), QStringLiteral("Tarnel-0.4.0.exe"),
                                       sha256Hex(installer), installer.size()))));
    AppWindow w(false);
    w.attach(*state, [](int) {});
    settle();
    // The true argument asks the check to run now; the banner must appear from the state it sets.
    runSync(state->checkForUpdate(true), 10s);
    settle();
    UpdateBanner *banner = w.root->shell()->banner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->title(), QStringLiteral("Доступна версия 0.4.0"));
    // The notes are the payload's own two lines, with bullets added.
    EXPECT_EQ(banner->notes(), (QStringList{"• Быстрее подключение", "• Исправлен трей"}));
    // What a screen reader meets in the banner.
    const QStringList read = accessibleTexts(banner);
    // A screen reader reaches both the title and the update button.
    EXPECT_TRUE(read.contains(QStringLiteral("Доступна версия 0.4.0")));
    EXPECT_TRUE(read.contains(QStringLiteral("Обновить")));
}
