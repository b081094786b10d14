// The main page driven by pointer clicks through the real AppState, the local subscription
// service and the stand-in core: connecting from the button, moving to another node from its
// row, and a comet that goes on through every change of state.
#include "loopback/v2ray_node.h"
#include "tests/support/app_harness.h"
#include "tests/support/ui_harness.h"
#include "tests/support/ui_pixels.h"
#include "ui/app/app_window.h"
#include "ui/glavnaya/glavnaya_page.h"
#include "ui/glavnaya/pult.h"
#include "ui/glavnaya/uzly_spisok.h"
#include "ui/kit/theme.h"
#include "ui/paint/orbit_button.h"
#include "ui/shell/shell.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cmath>

namespace tarnel {
namespace {

using namespace loopback;
using namespace test;

class GlavnayaJourney : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        qputenv("TARNEL_REDUCE_MOTION", "0"); // the comet must move to show that it never jumps
        V::theme().apply(*qApp);
    }

    void SetUp() override
    {
        if (!V2rayNodeServer::available())
            GTEST_SKIP() << "v2ray is not installed";
        ASSERT_TRUE(first.waitListening());
        ASSERT_TRUE(second.waitListening());
    }

    AppHarness h;
    V2rayNodeServer first;
    V2rayNodeServer second;
};

TEST_F(GlavnayaJourney, TheButtonConnectsAndARowMovesTheLinkWhileTheCometGoesOn)
{
    auto state = h.signedIn(Json::array(
        {renamed(first.nodeConfig(), "🇩🇪 Первый"), renamed(second.nodeConfig(), "🇳🇱 Второй")}));
    AppWindow window(false, {980, 720});
    window.attach(*state, [](int) {});
    GlavnayaPage *page = window.root->shell()->glavnaya();
    Pult *pult = page->pult();
    OrbitButton *orbit = pult->orbit();

    // What the page showed after each notify, and where the comet was at that moment.
    struct Seen {
        qint64 ms;
        double phase;
        QString status;
        QString line;
    };
    QList<Seen> seen;
    QElapsedTimer clock;
    clock.start();
    const auto watch = QObject::connect(state.get(), &AppState::changed, [&] {
        seen.append({clock.elapsed(), orbit->phase(), pult->statusText(), pult->nodeLineText()});
    });
    // The status words shown from notify `from` on, each change once: "A → B → C".
    const auto statuses = [&](qsizetype from) {
        QStringList out;
        for (qsizetype i = from; i < seen.size(); ++i)
            if (out.isEmpty() || out.last() != seen[i].status)
                out << seen[i].status;
        return out.join(QStringLiteral(" → ")).toStdString();
    };

    ASSERT_TRUE(waitUntil([&] { return orbit->phase() > 0; }, 5s)) << "the comet moves when off";
    // The measurement the sign-in started may still be reporting: let it end first.
    ASSERT_TRUE(waitUntil([&] { return state->pings.size() == 2; }, 10s));
    settle();
    const qsizetype atClick = seen.size();
    test::click(*orbit);
    ASSERT_TRUE(waitUntil([&] { return state->link == LinkState::on; }, 30s))
        << state->engine.logLines().join('\n').toStdString();
    EXPECT_EQ(statuses(atClick), "Подключаем → Подключено");
    EXPECT_EQ(pult->nodeLineText(), QStringLiteral("Первый"));
    EXPECT_EQ(pult->flagName(), QStringLiteral("Германия"));
    EXPECT_TRUE(pult->timeText().startsWith(QStringLiteral("00:00:0")));
    EXPECT_EQ(orbit->accessibleName(), QStringLiteral("Отключить"));

    const qsizetype before = seen.size();
    const QString secondId = state->nodes[1].id;
    NodeTile *row = page->uzly()->tileFor(secondId);
    ASSERT_TRUE(row);
    test::click(*row);
    ASSERT_TRUE(waitUntil(
        [&] {
            return state->link == LinkState::on && state->activeNode &&
                   state->activeNode->id == secondId;
        },
        30s))
        << state->engine.logLines().join('\n').toStdString();
    EXPECT_EQ(state->selectedId, secondId);
    // The choice is noted while still on, then the old link goes and the new one comes up.
    EXPECT_EQ(statuses(before), "Подключено → Отключено → Подключаем → Подключено");
    EXPECT_EQ(pult->nodeLineText(), QStringLiteral("Второй"));
    EXPECT_EQ(pult->flagName(), QStringLiteral("Нидерланды"));
    EXPECT_EQ(page->uzly()->tileFor(secondId), row);
    EXPECT_TRUE(row->look().selected && row->look().active);
    EXPECT_EQ(row->dotColor(), QColor::fromRgba(V::zelen));
    QObject::disconnect(watch);

    // One button all along, and between two notifies the comet moved no further than the
    // fastest speed allows in the time between them: it never jumped back to the start.
    EXPECT_EQ(page->findChildren<OrbitButton *>(), QList<OrbitButton *>{orbit});
    double travelled = 0;
    for (qsizetype i = 1; i < seen.size(); ++i) {
        const double advance = std::fmod(seen[i].phase - seen[i - 1].phase + 1, 1);
        const double allowed = double(seen[i].ms - seen[i - 1].ms + 40) /
                               OrbitButton::kClockPeriodMs * orbitSpeed(LinkState::connecting);
        EXPECT_LE(advance, allowed)
            << "notify " << i << ": " << seen[i - 1].phase << " -> " << seen[i].phase;
        travelled += advance;
    }
    EXPECT_GT(travelled, 0.1);
    runSync(state->disconnect());
}

} // namespace
} // namespace tarnel
