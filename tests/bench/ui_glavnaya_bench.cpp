// The main page's costs in the real window: a notify (the page's update plus the layout and
// painting it causes) at 20, 200 and 1,000 nodes, beside one paint of the whole window; and the
// CPU the shown page takes while the link is on (the comet and the one-second clock).
// A timed driver: prints medians and CPU seconds; asserts nothing.
#include "tests/support/app_harness.h"
#include "tests/support/bench_clock.h"
#include "tests/support/test_environment.h"
#include "ui/app/app_window.h"
#include "ui/glavnaya/glavnaya_page.h"
#include "ui/glavnaya/uzly_spisok.h"
#include "ui/kit/theme.h"
#include "ui/shell/shell.h"

#include <QApplication>
#include <QImage>

#include <cstdio>

namespace tarnel {
namespace {

using test::cpuWhileRunning;
using test::medianTimes;

// Delivers what a notify posted (layout requests, then the paint of what they changed) without
// waiting for anything else.
void deliverPosted()
{
    for (int i = 0; i < 3; ++i)
        QApplication::sendPostedEvents();
}

QList<VNode> nodeList(int count, const QString &prefix)
{
    Json body = Json::array();
    for (int i = 0; i < count; ++i) {
        const char *flags[] = {"🇩🇪 ", "🇳🇱 ", "🇫🇮 ", ""};
        body.push_back(test::blackholeNode(QString::fromUtf8(flags[i % 4]) + prefix +
                                           QString::number(i) + (i % 7 == 6 ? " улица" : "")));
    }
    return parseSubscriptionBody(QString::fromStdString(body.dump()), std::nullopt).nodes;
}

// The window at the product's size with the main page over `count` nodes, the link on.
struct Screen {
    explicit Screen(int count)
    {
        state = h.make();
        state->token = test::AppHarness::kToken;
        state->ready = true;
        state->showStreet = true;
        state->nodes = nodeList(count, QStringLiteral("Узел "));
        for (int i = 0; i < count; i += 2)
            state->pings[state->nodes[i].id] = 20 + i % 90;
        state->link = LinkState::on;
        state->activeNode = state->nodes[0];
        state->connectedAt = QDateTime::currentDateTime().addSecs(-3725);
        window = std::make_unique<AppWindow>(false, QSize(980, 720));
        window->attach(*state, [](int) {});
        emit state->changed();
        deliverPosted();
        QApplication::processEvents();
    }
    GlavnayaPage *page() const { return window->root->shell()->glavnaya(); }

    test::AppHarness h;
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppWindow> window;
};

void notifyCosts()
{
    const auto show = [](const char *what, test::Medians m) {
        std::printf("  %-34s median %8.1f us wall, %8.1f us CPU\n", what, m.wallUs, m.cpuUs);
    };
    for (int count : {20, 200, 1000}) {
        Screen s(count);
        AppState &state = *s.state;
        const auto notify = [&] {
            emit state.changed();
            deliverPosted();
        };
        std::printf("%d nodes (tiles made: %d), a notify with the layout and paint it causes:\n",
                    count, s.page()->uzly()->tilesMade());
        int turn = 0;
        show("one ping changed", medianTimes(300, [&] {
                 state.pings[state.nodes[1].id] = 30 + ++turn % 50;
                 notify();
             }));
        show("the selection moved", medianTimes(300, [&] {
                 state.selectedId = state.nodes[++turn % 2 + 1].id;
                 notify();
             }));
        const QList<VNode> lists[] = {nodeList(count, QStringLiteral("Сервер ")),
                                      nodeList(count, QStringLiteral("Узел "))};
        show("the whole list replaced", medianTimes(100, [&] {
                 state.nodes = lists[++turn % 2];
                 notify();
             }));
        // For scale: the whole window painted once, every widget of it.
        QImage image(s.window->window.size(), QImage::Format_ARGB32_Premultiplied);
        show("(painting the whole window)", medianTimes(30, [&] {
                 s.window->window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
             }));
    }
}

// CPU of the whole process over 10 s each.
void cpuWhileOn()
{
    constexpr int kMs = 10000;
    const auto report = [](const char *what, double seconds) {
        std::printf("CPU over %d s, %-52s %.3f s (%.2f %% of a core)\n", kMs / 1000, what, seconds,
                    100.0 * seconds / (kMs / 1000.0));
    };
    {
        Screen s(200);
        report("page shown, link on (comet and clock):", cpuWhileRunning(kMs));
        s.state->link = LinkState::off;
        emit s.state->changed();
        report("page shown, link off (comet only):", cpuWhileRunning(kMs));
        s.state->link = LinkState::on;
        emit s.state->changed();
        s.window->window.hide();
        report("window hidden, link on:", cpuWhileRunning(kMs));
    }
    qputenv("TARNEL_REDUCE_MOTION", "1");
    Screen still(200);
    report("page shown, link on, animations reduced (clock only):", cpuWhileRunning(kMs));
}

} // namespace
} // namespace tarnel

int main(int argc, char **argv)
{
    tarnel::test::applyTestEnvironment();
    qputenv("TARNEL_REDUCE_MOTION", "0");
    QApplication app(argc, argv);
    tarnel::V::theme().apply(app);
    tarnel::notifyCosts();
    tarnel::cpuWhileOn();
    return 0;
}
