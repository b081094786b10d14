// Paint costs of the painters and the CPU an animating connect button takes, shown and hidden.
// A timed driver: prints medians and CPU seconds; asserts nothing.
#include "tests/support/bench_clock.h"
#include "tests/support/test_environment.h"
#include "ui/kit/theme.h"
#include "ui/paint/kosmos.h"
#include "ui/paint/orbit_button.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace tarnel {
namespace {

using test::cpuWhileRunning;
using test::medianMicros;

const char *linkName(LinkState link)
{
    // Gives the name used in the printed lines; the final return covers any value outside the four
    // named states.
    switch (link) {
    case LinkState::off:
        return "off";
    case LinkState::connecting:
        return "connecting";
    case LinkState::on:
        return "on";
    case LinkState::failed:
        return "failed";
    }
    return "?";
}

void paintCosts()
{
    // A single 310-pixel square image, the button's size, reused for every frame.
    QImage frame(310, 310, QImage::Format_ARGB32_Premultiplied);
    for (LinkState link :
         {LinkState::off, LinkState::connecting, LinkState::on, LinkState::failed}) {
        double phase = 0;
        // Each of the 400 calls clears the image and paints one whole frame, then moves the phase
        // on by 0.013 of a cycle, wrapping at 1, so consecutive frames differ.
        const double us = medianMicros(400, [&] {
            frame.fill(Qt::transparent);
            QPainter p(&frame);
            paintOrbitButton(p, 310, {link, phase, false});
            phase = std::fmod(phase + 0.013, 1.0);
        });
        OrbitButton button(link, {}, 310);
        double clock = 0;
        // This untimed render keeps the one-time layer build out of the measured median.
        button.render(&frame); // first frame builds the glow and disc layers
        const double widgetUs = medianMicros(400, [&] {
            // Moves the button's clock on by a hundredth of a cycle per frame, wrapping at 1.
            clock = std::fmod(clock + 0.01, 1.0);
            button.tickClock(clock);
            frame.fill(Qt::transparent);
            button.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
        });
        std::printf("orbit frame 310 px, link %-10s full painting: median %7.1f us; button frame "
                    "(cached layers): "
                    "median %7.1f us\n",
                    linkName(link), us, widgetUs);
    }

    QImage sky(980, 720, QImage::Format_ARGB32_Premultiplied);
    // The sky is painted from scratch onto the same 980 by 720 image on every call.
    const double skyUs = medianMicros(60, [&] {
        QPainter p(&sky);
        paintKosmos(p, QSizeF(980, 720));
    });
    std::printf("sky 980x720, drawn from scratch: median %.1f us\n", skyUs);

    auto *content = new QWidget;
    KosmosFon fon(content);
    fon.resize(980, 720);
    fon.show();
    // Runs the event loop until the sky has been drawn at least once, so the timed loops begin
    // after the first paint.
    while (fon.skyRenders() == 0)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const double firstUs = medianMicros(30, [&] {
        // A new size forces the sky to be drawn again, as on a first paint.
        static bool wider = false;
        // Alternating the width between 980 and 981 gives each call a new size, so every timed
        // repaint draws the sky again.
        wider = !wider;
        fon.resize(wider ? 981 : 980, 720);
        fon.repaint();
    });
    // Read before the content repaints, so the printed difference counts only the sky drawings
    // they caused.
    const int skyBefore = fon.skyRenders();
    const double contentUs = medianMicros(200, [&] { content->repaint(); });
    std::printf("KosmosFon 980x720 widget, first paint (sky drawn): median %.1f us\n", firstUs);
    std::printf("KosmosFon 980x720 widget, repaint of the content above (sky from its layer): "
                "median %.1f us\n",
                contentUs);
    // A difference of 0 means every content repaint took the sky from its layer.
    std::printf("  sky drawings during the content repaints: %d (of %d paints)\n",
                fon.skyRenders() - skyBefore, 200);
}

// One button in a window the size of the product's, on the sky, switched through the states
// that animate; the CPU of the whole process over 10 s each, shown and hidden.
void cpuShownVersusHidden()
{
    constexpr int kMs = 10000;
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    // The button starts off, and the loop below sets each measured state in turn.
    auto *button = new OrbitButton(LinkState::off, {}, 310);
    layout->addWidget(button, 0, Qt::AlignCenter);
    KosmosFon window(content);
    window.resize(980, 720);
    // For each state, the CPU of the whole process is measured for 10 s shown and then 10 s
    // hidden.
    for (LinkState link : {LinkState::off, LinkState::connecting, LinkState::on}) {
        button->setLink(link);
        window.show();
        QApplication::processEvents();
        const double shown = cpuWhileRunning(kMs);
        // The phase after the shown span is kept, so the print can tell whether the animation
        // moved while hidden.
        const double phaseAfterShown = button->phase();
        window.hide();
        const double hidden = cpuWhileRunning(kMs);
        // Percent of a core is the CPU seconds divided by the 10 s span, so 0.5 s prints as 5.0 %.
        std::printf("CPU over %d s, button %-10s shown: %.3f s (%.1f %% of a core); hidden: %.3f "
                    "s (%.1f %%); phase moved while hidden: %s\n",
                    kMs / 1000, linkName(link), shown, 100.0 * shown / (kMs / 1000.0), hidden,
                    100.0 * hidden / (kMs / 1000.0),
                    button->phase() == phaseAfterShown ? "no" : "yes");
    }
}

} // namespace
} // namespace tarnel

int main(int argc, char **argv)
{
    tarnel::test::applyTestEnvironment();
    // Set to 0 before the application starts, so the measured animations run whatever the
    // environment asked for.
    qputenv("TARNEL_REDUCE_MOTION", "0");
    QApplication app(argc, argv);
    tarnel::V::theme().apply(app);
    tarnel::paintCosts();
    tarnel::cpuShownVersusHidden();
    return 0;
}
