// The main page in the real window over a real AppState: what it shows for the state's fields,
// how it updates in place, its two layouts, its clock, its refresh button and its long lists.
#include "tests/support/app_harness.h"
#include "tests/support/ui_harness.h"
#include "tests/support/ui_pixels.h"
#include "ui/glavnaya/glavnaya_page.h"
#include "ui/glavnaya/glavnaya_texts.h"
#include "ui/glavnaya/podpiska_plashki.h"
#include "ui/glavnaya/pult.h"
#include "ui/glavnaya/uzly_header.h"
#include "ui/glavnaya/uzly_spisok.h"
#include "ui/kit/controls.h"
#include "ui/kit/progress_bar.h"
#include "ui/kit/surfaces.h"
#include "ui/kit/text_label.h"
#include "ui/paint/orbit_button.h"
#include "ui/shell/shell.h"

#include <QDesktopServices>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace tarnel {
namespace {

using test::AppHarness;
using test::settle;

// Bytes in one GiB (2^30). The street card prints what is left in these units, with one decimal
// and a comma.
constexpr qint64 kGiB = 1073741824;

// Builds a JSON array of blackhole nodes and runs it through the real subscription parser. The
// ids, titles and countries therefore come from the same code the app uses.
QList<VNode> nodesFrom(const QStringList &remarks)
{
    Json body = Json::array();
    for (const QString &remark : remarks)
        body.push_back(test::blackholeNode(remark));
    return parseSubscriptionBody(QString::fromStdString(body.dump()), std::nullopt).nodes;
}

class GlavnayaPageTest : public testing::Test {
  protected:
    // Runs once for the whole suite, before any window exists, so every page is built with reduced
    // motion and the applied theme.
    static void SetUpTestSuite()
    {
        // A still comet: whatever repaints, a test made it repaint.
        qputenv("TARNEL_REDUCE_MOTION", "1");
        V::theme().apply(*qApp);
    }

    // A token together with ready lets the window show the main page. A 980-pixel window leaves
    // the page 768 pixels beside the 212-pixel menu, which is enough for two columns. notify()
    // builds the page before the shell is asked for it.
    void SetUp() override
    {
        state = h.make();
        state->token = AppHarness::kToken;
        state->ready = true;
        window = std::make_unique<AppWindow>(false, QSize(980, 720));
        window->attach(*state, [](int) {});
        notify();
        page = window->root->shell()->glavnaya();
        ASSERT_TRUE(page);
    }

    // Emits changed and then settles, so the page has taken the update before any assertion reads
    // it.
    void notify()
    {
        emit state->changed();
        settle();
    }

    // Looks a node up by title and throws with that title when none matches, so a mistyped title
    // fails loudly.
    const VNode &node(const QString &title) const
    {
        for (const VNode &n : state->nodes)
            if (n.title == title)
                return n;
        throw std::out_of_range(title.toStdString());
    }

    Pult &pult() { return *page->pult(); }
    UzlySpisok &uzly() { return *page->uzly(); }
    PodpiskaPlashki &plashki() { return *pult().plashki(); }

    // The declaration order matters. Members are destroyed in reverse, so the window goes before
    // the state it is attached to, and the state before the harness that made it.
    AppHarness h;
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppWindow> window;
    GlavnayaPage *page = nullptr;
};

// ---- the control panel

TEST_F(GlavnayaPageTest, StatusWordAndNodeLineFollowTheLink)
{
    // Two flagged nodes and "Резерв" with no flag, whose flag name is therefore empty.
    state->nodes = nodesFrom({"🇩🇪 Франкфурт", "🇳🇱 Амстердам", "Резерв"});
    OrbitButton *orbit = pult().orbit();
    struct Case {
        LinkState link;
        QString selected;
        QString active; // title, empty for none
        const char *status;
        const char *line;
        const char *flag;
        bool timed;
    };
    // When off, the line reads "Выбрано:" with the selection, and "auto" reads as Авто. When
    // connecting, it reads "Пробуем:" with the active node. When on, it shows just the active
    // title. When failed, it is empty. Only timed cases show a time.
    const Case cases[] = {
        {LinkState::off, "auto", "", "Отключено", "Выбрано: Авто", "", false},
        {LinkState::off, "🇳🇱 Амстердам", "", "Отключено", "Выбрано: Амстердам", "Нидерланды",
         false},
        {LinkState::connecting, "auto", "Франкфурт", "Подключаем", "Пробуем: Франкфурт", "Германия",
         false},
        {LinkState::on, "auto", "Франкфурт", "Подключено", "Франкфурт", "Германия", true},
        {LinkState::on, "Резерв", "Резерв", "Подключено", "Резерв", "", true},
        {LinkState::failed, "auto", "Франкфурт", "Не подключилось", "", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status + std::string(" ") + c.line);
        state->link = c.link;
        state->selectedId = c.selected;
        // Resets the active node on each case, so one case's node never carries over into the
        // next.
        state->activeNode.reset();
        if (!c.active.isEmpty())
            state->activeNode = node(c.active);
        // Timed cases are connected five seconds ago. Every other case has no start time at all.
        state->connectedAt =
            c.timed ? std::optional(QDateTime::currentDateTime().addSecs(-5)) : std::nullopt;
        notify();
        EXPECT_EQ(pult().statusText(), QString::fromUtf8(c.status));
        EXPECT_EQ(pult().statusColor(),
                  QColor::fromRgba(c.link == LinkState::on ? V::svet : V::tekst));
        EXPECT_EQ(pult().nodeLineText(), QString::fromUtf8(c.line));
        EXPECT_EQ(pult().flagName(), QString::fromUtf8(c.flag));
        EXPECT_EQ(pult().timeText().isEmpty(), !c.timed);
        EXPECT_EQ(orbit->link(), c.link);
        EXPECT_EQ(pult().orbit(), orbit); // one button for the page's life
    }
    // A screen reader hears the panel top down: the button, the word, the line.
    const QStringList heard = accessibleTexts(&pult());
    EXPECT_EQ(heard.mid(0, 2),
              (QStringList{QStringLiteral("Подключить"), QStringLiteral("Не подключилось")}));
}

TEST_F(GlavnayaPageTest, ConnectedTimeCountsOnAndTurnsOverOnTheSecond)
{
    state->nodes = nodesFrom({"🇩🇪 Франкфурт"});
    state->link = LinkState::on;
    state->activeNode = state->nodes[0];
    // 100 hours ago reads "100:00:00": the hours neither wrap at 24 nor stop at two digits.
    state->connectedAt = QDateTime::currentDateTime().addSecs(-100 * 3600);
    notify();
    EXPECT_EQ(pult().timeText(), QStringLiteral("100:00:00"));

    // 3599.4 seconds ago shows 00:59:59. The clock must then turn to 01:00:00 within about 0.6 s,
    // and the 3 s wait leaves room for a slow machine.
    state->connectedAt = QDateTime::currentDateTime().addMSecs(-(3599 * 1000 + 400));
    notify();
    EXPECT_EQ(pult().timeText(), QStringLiteral("00:59:59"));
    EXPECT_TRUE(page->clockRunning());
    EXPECT_TRUE(waitUntil([&] { return pult().timeText() == QStringLiteral("01:00:00"); }, 3s));
}

TEST_F(GlavnayaPageTest, TheClockRepaintsOnlyTheTimeAndRestsWhileNothingShowsIt)
{
    state->nodes = nodesFrom({"🇩🇪 Франкфурт"});
    state->link = LinkState::on;
    state->activeNode = state->nodes[0];
    state->connectedAt = QDateTime::currentDateTime().addSecs(-42);
    notify();
    ASSERT_TRUE(page->clockRunning());

    // Everything repainted while the clock turns one second, in window coordinates.
    struct Painted : QObject {
        QWidget *top = nullptr;
        QRegion region;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && o->isWidgetType()) {
                auto *w = static_cast<QWidget *>(o);
                if (w->window() == top)
                    region |= static_cast<QPaintEvent *>(e)->region().translated(
                        w->mapTo(top, QPoint(0, 0)));
            }
            return false;
        }
    } painted;
    painted.top = &window->window;
    // Settles before the filter goes in, so the paints left over from notify() are not counted.
    settle();
    const QString before = pult().timeText();
    qApp->installEventFilter(&painted);
    ASSERT_TRUE(waitUntil([&] { return pult().timeText() != before; }, 3s));
    // Settles again so the repaint caused by the tick arrives before the filter is removed.
    settle();
    qApp->removeEventFilter(&painted);
    const QRect time(pult().timeLabel()->mapTo(&window->window, QPoint(0, 0)),
                     pult().timeLabel()->size());
    EXPECT_FALSE(painted.region.isEmpty());
    // The union of everything repainted must be exactly the time label's rectangle.
    EXPECT_EQ(painted.region.boundingRect(), time);

    // The clock rests while nothing shows the time, and the time is right when it shows again.
    Shell *shell = window->root->shell();
    // Page 1 hides the main page, and the clock stops.
    shell->setPage(1);
    EXPECT_FALSE(page->clockRunning());
    // The start time changes while the page is hidden. Showing the page again must recompute the
    // time at once, giving 01:00:00 without waiting for a tick.
    state->connectedAt = QDateTime::currentDateTime().addSecs(-3600);
    shell->setPage(0);
    EXPECT_TRUE(page->clockRunning());
    EXPECT_EQ(pult().timeText(), QStringLiteral("01:00:00"));
    window->window.hide();
    EXPECT_FALSE(page->clockRunning());
    window->window.show();
    settle();
    EXPECT_TRUE(page->clockRunning());
    // Any link state other than on stops the clock, even while the page is in view.
    for (LinkState other : {LinkState::off, LinkState::connecting, LinkState::failed}) {
        state->link = other;
        notify();
        EXPECT_FALSE(page->clockRunning()) << int(other);
    }
}

TEST_F(GlavnayaPageTest, AnErrorHidesTheNoticeAndIsReadOutAsItAppears)
{
    QStringList announced;
    // Records the text of each TextLabel announced to the screen reader.
    setAnnounceObserver([&](QWidget *w) {
        if (auto *label = qobject_cast<TextLabel *>(w))
            announced << label->text();
    });
    // Clears the observer at scope exit, so later tests never call into this test's destroyed
    // list.
    const auto restore = qScopeGuard([] { setAnnounceObserver({}); });

    state->notice = QStringLiteral("Скидка 20% до конца месяца");
    notify();
    EXPECT_EQ(pult().noticeText(), *state->notice);
    EXPECT_EQ(pult().noticePanel()->borderColor(), QColor::fromRgba(V::zoloto));
    EXPECT_EQ(announced, QStringList()); // a notice is not an alarm

    state->link = LinkState::failed;
    state->error = QStringLiteral("Узел «Франкфурт» не ответил.");
    notify();
    EXPECT_EQ(pult().errorText(), *state->error);
    // An error takes the notice's place: the notice text goes empty, and a screen reader hears the
    // error but not the notice.
    EXPECT_EQ(pult().noticeText(), QString());
    EXPECT_EQ(pult().errorPanel()->borderColor(), withOpacity(V::rubin, 0.5));
    EXPECT_EQ(announced, QStringList{*state->error});
    const QStringList heard = accessibleTexts(page);
    EXPECT_TRUE(heard.contains(*state->error));
    EXPECT_FALSE(heard.contains(*state->notice));

    // Sending the same error again does not announce it again, so the count stays at 1.
    notify(); // the same error again is no news
    EXPECT_EQ(announced.size(), 1);
    // Clearing the error brings the notice back.
    state->error.reset();
    notify();
    EXPECT_EQ(pult().errorText(), QString());
    EXPECT_EQ(pult().noticeText(), *state->notice);
    const QString next = QStringLiteral("Не найден файл ядра. Переустановите Tarnel.");
    state->error = next;
    notify();
    EXPECT_EQ(announced.last(), next);
}

// ---- the subscription badges

TEST_F(GlavnayaPageTest, SubscriptionCardCountsDaysAndOffersRenewalFromFiveDays)
{
    // One "now" for every case, so each expiry is measured from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        qint64 days;
        const char *word;
    };
    // The cases cover the Russian plural forms: 1 and 21 take "день", 2 and 22 take "дня", and 5,
    // 6, 25 and the teens 11, 111 and 112 take "дней".
    const Case cases[] = {{1, "день"},  {2, "дня"},  {5, "дней"},  {6, "дней"},   {11, "дней"},
                          {21, "день"}, {22, "дня"}, {25, "дней"}, {111, "дней"}, {112, "дней"}};
    int heightWithDate = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.days);
        state->info = SubInfo{};
        // The expiry is half an hour short of c.days full days, and must still show c.days. For 2,
        // that is 171000 seconds showing "2 дня".
        state->info.expire = now.addSecs(c.days * 86400 - 1800);
        notify();
        FigureLine *figure = plashki().daysFigure();
        EXPECT_EQ(figure->figure(), QString::number(c.days) + QLatin1Char(' '));
        EXPECT_EQ(figure->unit(), QString::fromUtf8(c.word));
        EXPECT_EQ(figure->figureStyle().color, QColor::fromRgba(V::svet));
        // The renewal link appears at five days or fewer, and then the expiry date line stays
        // blank.
        EXPECT_EQ(plashki().renewLink()->isVisible(), c.days <= 5);
        EXPECT_EQ(plashki().expiryText(), c.days <= 5 ? QString() : expiryLine(state->info));
        EXPECT_EQ(plashki().subscriptionCard()->borderColor(), QColor::fromRgba(V::kontur));
        // Records the card's height while it shows the date line, to compare with the empty state
        // at the end.
        if (c.days == 6)
            heightWithDate = plashki().subscriptionCard()->height();
    }

    // An expiry an hour ago shows "Закончилась" in ruby, keeps the renewal link and gives the card
    // a ruby border at 0.6 opacity.
    state->info.expire = now.addSecs(-3600);
    notify();
    EXPECT_EQ(plashki().daysFigure()->figure(), QStringLiteral("Закончилась"));
    EXPECT_EQ(plashki().daysFigure()->figureStyle().color, QColor::fromRgba(V::rubin));
    EXPECT_TRUE(plashki().renewLink()->isVisible());
    EXPECT_EQ(plashki().subscriptionCard()->borderColor(), withOpacity(V::rubin, 0.6));

    // The initial figures: a dash over an empty line that keeps its place.
    state->info = SubInfo{};
    notify();
    EXPECT_EQ(plashki().daysFigure()->figure(), QStringLiteral("—"));
    EXPECT_EQ(plashki().daysFigure()->unit(), QString());
    EXPECT_FALSE(plashki().renewLink()->isVisible());
    EXPECT_EQ(plashki().expiryText(), QString());
    EXPECT_EQ(plashki().subscriptionCard()->height(), heightWithDate);
}

TEST_F(GlavnayaPageTest, StreetCardShowsGigabytesLeftAndItsBarOrStepsAside)
{
    state->showStreet = true;
    struct Case {
        qint64 total;
        qint64 used;
        const char *figure;
        const char *unit;
        qreal bar;
        QRgb fill;
    };
    // The figure is total minus used in GiB, and the bar is that left over total. For example, 50
    // and 10 give 40,0 and 0.8. The fill turns ruby only when more than 0.9 is used: 46/50 is
    // ruby, 45/50 stays gold. Overuse clamps to 0,0 with an empty bar, and a zero total shows a
    // dash with a full bar.
    const Case cases[] = {
        {50 * kGiB, 10 * kGiB, "40,0", " из 50,0", 0.8, V::zoloto},
        {50 * kGiB, 46 * kGiB, "4,0", " из 50,0", 0.08, V::rubin},
        {50 * kGiB, 45 * kGiB, "5,0", " из 50,0", 0.1, V::zoloto}, // 0.9 used is not above 0.9
        {50 * kGiB, 60 * kGiB, "0,0", " из 50,0", 0, V::rubin},
        {0, 0, "—", "", 1, V::zoloto},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.figure);
        state->info.total = c.total;
        state->info.used = c.used;
        notify();
        EXPECT_TRUE(plashki().streetCard()->isVisible());
        EXPECT_EQ(plashki().gigabytesFigure()->figure(), QString::fromUtf8(c.figure));
        EXPECT_EQ(plashki().gigabytesFigure()->unit(), QString::fromUtf8(c.unit));
        EXPECT_NEAR(plashki().bar()->fraction(), c.bar, 1e-9);
        EXPECT_EQ(plashki().bar()->fill(), QColor::fromRgba(c.fill));
        // The two cards share the row equally, within one pixel.
        EXPECT_NEAR(plashki().subscriptionCard()->width(), plashki().streetCard()->width(), 1);
    }
    state->showStreet = false;
    notify();
    EXPECT_FALSE(plashki().streetCard()->isVisible());
    // Without the street card, the subscription card takes the whole width.
    EXPECT_EQ(plashki().subscriptionCard()->width(), plashki().width());

    EXPECT_FALSE(plashki().offlineShown());
    state->offline = true;
    notify();
    // Read after the cards, as it stands under them.
    EXPECT_EQ(accessibleTexts(&plashki()).last(),
              QStringLiteral("Сервер сейчас не отвечает, показаны сохранённые данные."));
}

// Records the URLs that QDesktopServices would open. The handler is called through its "open" slot
// by name, which needs Q_OBJECT and the moc include at the end of the file.
class UrlRecorder : public QObject {
    Q_OBJECT
  public slots:
    void open(const QUrl &url) { urls << url; }

  public:
    QList<QUrl> urls;
};

TEST_F(GlavnayaPageTest, RenewalOpensTheShopPageInTheBrowser)
{
    UrlRecorder browser;
    // Registers for both schemes, so the test catches the call whichever scheme the page uses.
    for (const char *scheme : {"http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &browser, "open");
    // Unregisters both handlers at scope exit, before the recorder is destroyed.
    const auto restore = qScopeGuard([] {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    });
    // An expiry two days away is within five days, so the renewal link shows.
    state->info.expire = QDateTime::currentDateTime().addDays(2);
    // A page of its own, given its own shop address, so the click must open exactly that URL.
    GlavnayaPage own(*state, nullptr, QUrl(QStringLiteral("https://shop.example/buy")));
    own.resize(900, 700);
    own.show();
    settle();
    TextLink *renew = own.pult()->plashki()->renewLink();
    ASSERT_TRUE(renew->isVisible());
    test::click(*renew);
    EXPECT_EQ(browser.urls, QList<QUrl>{QUrl(QStringLiteral("https://shop.example/buy"))});
    // The build's own shop page is its main address followed by "/buy".
    EXPECT_TRUE(GlavnayaPage::defaultShopPage().path().endsWith(QStringLiteral("/buy")));
}

// ---- the node list

TEST_F(GlavnayaPageTest, ListHoldsHomeAndStreetSectionsWithTheirPings)
{
    // Three home nodes, an automatic node ("Авто Германия") and two street nodes. The expected
    // rows never list the automatic node as a row of its own.
    state->nodes = nodesFrom({"🇩🇪 Франкфурт", "🇳🇱 Амстердам", "Резерв", "🇩🇪 Авто Германия",
                              "🇷🇺 Москва улица", "🇷🇺 Авто улица"});
    // Frankfurt answered in 42 ms, Amsterdam was measured and gave no answer, and "Резерв" has no
    // entry at all.
    state->pings = {{node("Франкфурт").id, 42}, {node("Амстердам").id, std::nullopt}};
    state->selectedId = node("Франкфурт").id;
    state->link = LinkState::on;
    state->activeNode = node("Франкфурт");
    // Turns titles into the parsed node ids, in the order given.
    const auto ids = [&](const QStringList &titles) {
        QStringList out;
        for (const QString &t : titles)
            out << node(t).id;
        return out;
    };
    struct Case {
        bool street;
        QStringList rows;
        const char *autoSubtitle;
    };
    const Case cases[] = {
        {true, ids({"Франкфурт", "Амстердам", "Резерв", "Москва улица", "Авто улица"}),
         "Сначала домашние узлы, улица в запасе"},
        {false, ids({"Франкфурт", "Амстердам", "Резерв"}), "Подключает лучший из домашних узлов"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.street);
        state->showStreet = c.street;
        notify();
        EXPECT_EQ(uzly().rowKeys(), c.rows);
        EXPECT_TRUE(uzly().homeHeading()->isVisible());
        EXPECT_EQ(uzly().streetHeading()->isVisible(), c.street);
        EXPECT_EQ(uzly().autoTile()->look().subtitle, QString::fromUtf8(c.autoSubtitle));
        // The automatic tile is not selected, because Frankfurt is.
        EXPECT_FALSE(uzly().autoTile()->look().selected);
    }

    NodeTile *frankfurt = uzly().tileFor(node("Франкфурт").id);
    NodeTile *amsterdam = uzly().tileFor(node("Амстердам").id);
    NodeTile *reserve = uzly().tileFor(node("Резерв").id);
    ASSERT_TRUE(frankfurt && amsterdam && reserve);
    EXPECT_TRUE(frankfurt->look().selected && frankfurt->look().active);
    EXPECT_EQ(frankfurt->dotColor(), QColor::fromRgba(V::zelen));
    EXPECT_EQ(frankfurt->accessibleDescription(), QStringLiteral("Германия, 42 мс"));
    EXPECT_EQ(amsterdam->accessibleDescription(), QStringLiteral("Нидерланды, нет ответа"));
    EXPECT_EQ(reserve->accessibleDescription(), QString()); // never measured: no ping at all

    // "нет ответа" is ruby; an unmeasured row has nothing at its right end.
    const auto rubyPixels = [](NodeTile *tile) {
        const QImage img = test::renderTransparent(*tile);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = img.width() / 2; x < img.width(); ++x)
                n += img.pixelColor(x, y).alpha() > 200 &&
                     test::rgbDistance(img.pixelColor(x, y), QColor::fromRgba(V::rubin)) < 24;
        return n;
    };
    EXPECT_GT(rubyPixels(amsterdam), 20);
    EXPECT_EQ(rubyPixels(reserve), 0);
}

TEST_F(GlavnayaPageTest, AnEmptyListShowsItsHeadAndTheAutomaticRowOnly)
{
    // The page starts with no nodes. It keeps the list head and the automatic row, and both
    // section headings are hidden.
    notify();
    EXPECT_EQ(uzly().rowKeys(), QStringList());
    EXPECT_FALSE(uzly().homeHeading()->isVisible());
    EXPECT_FALSE(uzly().streetHeading()->isVisible());
    EXPECT_EQ(accessibleTexts(&uzly()),
              (QStringList{QStringLiteral("Узлы"), QStringLiteral("Обновить"),
                           QStringLiteral("Авто · лучший канал"),
                           QStringLiteral("Подключает лучший из домашних узлов")}));
    EXPECT_TRUE(uzly().autoTile()->look().selected);
    EXPECT_FALSE(uzly().autoTile()->look().active);
}

TEST_F(GlavnayaPageTest, TwoColumnsFrom680AndOneScrollingColumnBelow)
{
    state->nodes = nodesFrom({"🇩🇪 Франкфурт", "🇳🇱 Амстердам"});
    notify();
    OrbitButton *orbit = pult().orbit();
    NodeTile *tile = uzly().tileFor(node("Франкфурт").id);
    // With the side menu (212) beside it, windows of 891 and 892 give the page 679 and 680.
    for (const auto &[windowWidth, two] : {std::pair{891, false}, std::pair{892, true},
                                           std::pair{980, true}, std::pair{600, false}}) {
        SCOPED_TRACE(windowWidth);
        window->window.resize(windowWidth, 720);
        settle();
        if (windowWidth > 760)
            EXPECT_EQ(page->width(), windowWidth - 212);
        EXPECT_EQ(page->twoColumns(), two);
        EXPECT_EQ(page->rightColumn()->isVisible(), two);
        // With two columns the list sits in the right scroll area; with one it sits in the left,
        // under the panel.
        QScrollArea *listArea = two ? page->rightColumn() : page->leftColumn();
        EXPECT_TRUE(listArea->widget()->isAncestorOf(&uzly()));
        EXPECT_TRUE(uzly().isVisible());
        EXPECT_EQ(orbit->width(), GlavnayaPage::orbitSide(page->height(), two));
        EXPECT_EQ(page->findChildren<OrbitButton *>().size(), 1);
        EXPECT_EQ(pult().orbit(), orbit);
        // Below the panel in one column the row may be out of view, and then it has no tile.
        if (NodeTile *now = uzly().tileFor(node("Франкфурт").id))
            EXPECT_EQ(now, tile);
    }
    window->window.resize(980, 720);
    settle();
    EXPECT_EQ(uzly().tileFor(node("Франкфурт").id), tile); // its own tile again
    // These values pin the orbit button's side at three page heights in each layout.
    EXPECT_EQ(GlavnayaPage::orbitSide(1000, true), 310);
    EXPECT_EQ(GlavnayaPage::orbitSide(600, true), 252);
    EXPECT_EQ(GlavnayaPage::orbitSide(300, true), 200);
    EXPECT_EQ(GlavnayaPage::orbitSide(1000, false), 280);
    EXPECT_EQ(GlavnayaPage::orbitSide(600, false), 228);
    EXPECT_EQ(GlavnayaPage::orbitSide(300, false), 190);
}

TEST_F(GlavnayaPageTest, RefreshButtonSpinsAndRestsWhileARefreshRunsThenReportsItsResult)
{
    // Serves one node, so a refresh that does run gets an answer.
    h.serveNodes(Json::array({test::blackholeNode(QStringLiteral("🇩🇪 Франкфурт"))}));
    ObnovitButton *button = uzly().header()->refreshButton();
    const QByteArray path = "/api/sub/" + AppHarness::kToken.toUtf8();

    // While a refresh runs, the button spins and is disabled, and a click sends no request.
    state->refreshing = true;
    notify();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->spinning());
    test::click(*button);
    settle();
    EXPECT_EQ(h.service.requestCount(path), 0);

    state->refreshing = false;
    notify();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->spinning());
    // Once idle, a click starts the spin at once, before the request has finished.
    test::click(*button);
    EXPECT_TRUE(button->spinning()); // the refresh runs from the tap on
    // Returns the text of the first transient message in the window, or an empty string when there
    // is none.
    const auto message = [&]() -> QString {
        for (auto *m : window->window.findChildren<TransientMessage *>())
            return m->text();
        return {};
    };
    ASSERT_TRUE(waitUntil([&] { return !message().isEmpty(); }, 10s));
    EXPECT_EQ(message(), QStringLiteral("Подписка обновлена"));
    // Exactly one request was made, and once the refresh ended the button stopped and the header
    // shows when the list was updated.
    EXPECT_EQ(h.service.requestCount(path), 1);
    EXPECT_FALSE(button->spinning());
    EXPECT_FALSE(uzly().header()->updatedText().isEmpty());
}

TEST_F(GlavnayaPageTest, AThousandNodesCostAFewScreenfulsOfTilesPaintedOnlyInView)
{
    QStringList remarks;
    for (int i = 1; i <= 1000; ++i)
        remarks << QStringLiteral("Узел номер %1").arg(i);
    state->nodes = nodesFrom(remarks);
    notify();
    ASSERT_EQ(uzly().rowKeys().size(), 1000);
    QScrollArea *area = page->rightColumn();
    // Tiles for the rows in view and a screenful either side, whatever the length of the list.
    const int screenful = area->viewport()->height() / NodeTile::heightFor(false) + 1;
    const int pool = 3 * screenful + 3;
    EXPECT_LE(uzly().tilesMade(), pool);

    // A notify keeps the tiles on their rows and the list where it was scrolled to.
    area->verticalScrollBar()->setValue(uzly().rowRect(state->nodes[500].id).top());
    settle();
    NodeTile *tile = uzly().tileFor(state->nodes[502].id);
    ASSERT_TRUE(tile && tile->isVisible());
    const int scrolled = area->verticalScrollBar()->value();
    // A notify that changes every row with a tile paints only the tiles in view.
    for (int i = 0; i < 1000; ++i)
        state->pings[state->nodes[i].id] = 31;
    QList<NodeTile *> painted;
    struct Paints : QObject {
        QList<NodeTile *> *tiles;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                if (auto *t = qobject_cast<NodeTile *>(o))
                    tiles->append(t);
            return false;
        }
    } paints;
    paints.tiles = &painted;
    qApp->installEventFilter(&paints);
    notify();
    qApp->removeEventFilter(&paints);
    const QRect view = area->viewport()->rect();
    // A tile is in view when its rectangle, mapped into the viewport, meets the viewport.
    const auto inView = [&](NodeTile *t) {
        return QRect(t->mapTo(area->viewport(), QPoint(0, 0)), t->size()).intersects(view);
    };
    int tilesInView = 0;
    // The automatic tile lives in the same scroll area but is not a list row, so it is not
    // counted.
    for (NodeTile *t : area->widget()->findChildren<NodeTile *>())
        tilesInView += t->isVisible() && inView(t) && t != uzly().autoTile();
    // Every tile in view was repainted, and every repainted tile is in view.
    EXPECT_GE(painted.size(), tilesInView);
    for (NodeTile *t : painted)
        EXPECT_TRUE(inView(t)) << t->text().toStdString();
    EXPECT_GT(uzly().tilesMade(), tilesInView); // the others wait outside the view, unpainted
    EXPECT_EQ(uzly().tileFor(state->nodes[502].id), tile);
    // These nodes have no flag, so the description is just the ping.
    EXPECT_EQ(tile->accessibleDescription(), QStringLiteral("31 мс"));
    EXPECT_EQ(area->verticalScrollBar()->value(), scrolled);

    // A screen reader reads the rows in view in the list's order.
    QStringList heard;
    // Keeps the row texts only. mid(11) skips the 11 characters of "Узел номер ", leaving the
    // row's number.
    for (const QString &text : accessibleTexts(&uzly()))
        if (text.startsWith(QStringLiteral("Узел номер ")))
            heard << text;
    ASSERT_GE(heard.size(), 3);
    for (int i = 1; i < heard.size(); ++i)
        EXPECT_LT(heard[i - 1].mid(11).toInt(), heard[i].mid(11).toInt());

    // Scrolling to the end gives the last row a tile without growing the pool.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    EXPECT_TRUE(uzly().tileFor(state->nodes.last().id));
    EXPECT_LE(uzly().tilesMade(), pool);

    // A tap selects the row's node; its tile eases into the selected look.
    NodeTile *last = uzly().tileFor(state->nodes.last().id);
    // The page connected to changed first, and Qt calls connected slots in order. So this captures
    // the tile's selectedness right after the page applied the selection.
    std::optional<qreal> atNotify; // the tile's look right after the page took the notify
    const auto seen = QObject::connect(state.get(), &AppState::changed, [&] {
        if (!atNotify && last->look().selected)
            atNotify = last->selectedness();
    });
    test::click(*last);
    ASSERT_TRUE(waitUntil([&] { return atNotify.has_value(); }));
    // Disconnects before the captured references go out of scope.
    QObject::disconnect(seen);
    EXPECT_EQ(state->selectedId, state->nodes.last().id);
    // The selected look begins at 0 and then eases up to 1, rather than jumping straight there.
    EXPECT_EQ(*atNotify, 0);
    EXPECT_TRUE(waitUntil([&] { return last->selectedness() == 1; }, 2s));
    // The border and fill at full and at zero selectedness, pinned as exact colours.
    EXPECT_EQ(NodeTile::borderAt(1).rgba(), withOpacity(V::zoloto, 0.7).rgba());
    EXPECT_EQ(NodeTile::fillAt(1).rgba(), 0x1FE9BC62u);
    EXPECT_EQ(NodeTile::borderAt(0).rgba(), V::kontur);
    EXPECT_EQ(NodeTile::fillAt(0).rgba(), V::steklo);
    // A click on the automatic tile sets the selection back to "auto".
    test::click(*uzly().autoTile());
    EXPECT_TRUE(waitUntil([&] { return state->selectedId == QStringLiteral("auto"); }));

    // Tab walks down the rows past the edge of the view, and the list follows.
    area->verticalScrollBar()->setValue(uzly().rowRect(state->nodes[300].id).top());
    settle();
    uzly().tileFor(state->nodes[300].id)->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 25; ++i) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
        settle();
    }
    auto *focused = qobject_cast<NodeTile *>(QApplication::focusWidget());
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->key(), state->nodes[325].id);
    EXPECT_TRUE(area->viewport()->rect().contains(
        QRect(focused->mapTo(area->viewport(), QPoint(0, 0)), focused->size())));
    EXPECT_LE(uzly().tilesMade(), pool);
}

} // namespace
} // namespace tarnel

#include "ui_glavnaya_page_test.moc"
