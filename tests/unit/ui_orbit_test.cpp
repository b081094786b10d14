// The connect button: what each state paints, how the comet moves, and when its clock runs.
#include "core/async.h"
#include "tests/support/ui_pixels.h"
#include "ui/kit/theme.h"
#include "ui/paint/orbit_button.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>

namespace tarnel {
namespace {

using test::hex;
using test::rgbDistance;

// At 280 px the centre is (140, 140), the disc radius is 0.28 × 280 = 78.4 and the glyph radius is
// 0.4 × 78.4 = 31.36.
constexpr int kSide = 280;
const QPointF kCentre(kSide / 2.0, kSide / 2.0);
constexpr double kDisc = 0.56 * kSide / 2; // disc radius a
constexpr double kGlyph = 0.4 * kDisc;     // glyph radius r

// The painter is called with a look built from link, phase and hover, on a transparent square
// image, with no widget involved.
QImage paintButton(LinkState link, double phase, bool hovered)
{
    return test::paintTransparent(QSize(kSide, kSide), [&](QPainter &p) {
        paintOrbitButton(p, kSide, {link, phase, hovered});
    });
}

QColor at(const QImage &img, QPointF p)
{
    // Flooring picks the pixel that contains the point. Probes at fractional offsets such as +0.3
    // therefore land on a definite pixel, e.g. x 140.3 → column 140.
    return img.pixelColor(int(std::floor(p.x())), int(std::floor(p.y())));
}

// Only fully opaque pixels count, so antialiased half-transparent edges near the colour are left
// out.
int countNear(const QImage &img, QRgb color, int tolerance)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() == 255 && rgbDistance(c, QColor::fromRgba(color)) <= tolerance)
                ++n;
        }
    return n;
}

// The variable is set for the object's lifetime and removed on destruction, not restored. Tests
// create one before the buttons they check.
struct ReduceMotion {
    explicit ReduceMotion(const char *value) { qputenv("TARNEL_REDUCE_MOTION", value); }
    ~ReduceMotion() { qunsetenv("TARNEL_REDUCE_MOTION"); }
};
struct ReduceMotionOff : ReduceMotion {
    ReduceMotionOff() : ReduceMotion("0") {}
};

// All four link states, for tests that must hold in every state.
const LinkState kAllStates[] = {LinkState::off, LinkState::connecting, LinkState::on,
                                LinkState::failed};

// ---- painting

TEST(OrbitPainter, GlyphAndDiscFollowTheLinkState)
{
    // Each state fixes a glyph colour and the colour at the disc gradient's shifted centre. On
    // inverts the scheme with a V::fon glyph on a V::svet disc, failed turns the glyph V::rubin,
    // and off and connecting look alike.
    struct Case {
        LinkState link;
        QRgb glyph;
        QRgb discCentre;
    } cases[] = {
        {LinkState::off, V::zoloto, 0xFF1C2E66},
        {LinkState::connecting, V::zoloto, 0xFF1C2E66},
        {LinkState::on, V::fon, V::svet},
        {LinkState::failed, V::rubin, 0xFF1C2E66},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.link));
        const QImage img = paintButton(c.link, 0.3, false);
        // The middle of the glyph's bar is solid glyph colour.
        const QColor bar = at(img, kCentre + QPointF(0.3, -0.74 * kGlyph));
        EXPECT_LE(rgbDistance(bar, QColor::fromRgba(c.glyph)), 2) << hex(bar);
        // The disc's gradient starts at its moved centre, up and left of the middle.
        const QColor disc = at(img, kCentre + QPointF(-0.3 * kDisc, -0.45 * kDisc));
        EXPECT_LE(rgbDistance(disc, QColor::fromRgba(c.discCentre)), 3) << hex(disc);
    }
}

TEST(OrbitPainter, FailedShowsRubyRimAndLineAndNoComet)
{
    // Both images use phase 0.25, so the off button's comet head sits at a known orbit point to
    // compare against.
    const QImage failed = paintButton(LinkState::failed, 0.25, false);
    const QImage off = paintButton(LinkState::off, 0.25, false);
    // No comet head or tail: pale gold appears nowhere; the off button has its head there.
    EXPECT_EQ(countNear(failed, V::svet, 10), 0);
    EXPECT_GT(countNear(off, V::svet, 10), 10);
    const QColor head = at(off, orbitPoint(0.25, kCentre, kSide));
    EXPECT_LE(rgbDistance(head, QColor::fromRgba(V::svet)), 2) << hex(head);

    // Rim at the top of the disc, clear of the orbit: ruby (green below blue) vs gold.
    const QPointF rimTop = kCentre + QPointF(0.3, -kDisc + 0.1);
    const QColor rubyRim = at(failed, rimTop);
    const QColor goldRim = at(off, rimTop);
    // Ruby is told from gold by channel order: strong red with green below blue, against gold's
    // green above blue.
    EXPECT_GT(rubyRim.red(), 2 * rubyRim.green()) << hex(rubyRim);
    EXPECT_LT(rubyRim.green(), rubyRim.blue()) << hex(rubyRim);
    EXPECT_GT(goldRim.green(), goldRim.blue()) << hex(goldRim);

    // The orbit line on transparency shows its own colour: ruby when failed, gold otherwise.
    const QPointF onLine = orbitPoint(0.55, kCentre, kSide);
    EXPECT_LE(rgbDistance(at(failed, onLine), QColor::fromRgba(V::rubin)), 6)
        << hex(at(failed, onLine));
    EXPECT_LE(rgbDistance(at(off, onLine), QColor::fromRgba(V::zoloto)), 6) << hex(at(off, onLine));
}

TEST(OrbitPainter, OrbitLineIsBrighterWhenOn)
{
    const QPointF onLine = orbitPoint(0.55, kCentre, kSide);
    // Both states draw the line with the same coverage at this pixel. The ratio of the alphas
    // should therefore equal the ratio of the line opacities, about 1.97.
    const int onAlpha = at(paintButton(LinkState::on, 0.25, false), onLine).alpha();
    const int offAlpha = at(paintButton(LinkState::off, 0.25, false), onLine).alpha();
    // Opacity 0.75 against 0.38 at the same coverage.
    EXPECT_NEAR(double(onAlpha) / offAlpha, 0.75 / 0.38, 0.15) << onAlpha << " " << offAlpha;
}

TEST(OrbitPainter, GlowOnlyWhenOnOrHovered)
{
    // Straight above the centre, between the rim and the glow's edge, clear of the orbit.
    const double d = 1.05 * kDisc;
    const QPointF probe = kCentre + QPointF(0.5, -d + 0.5);
    const QPointF outside = kCentre + QPointF(0.5, -1.55 * kDisc);
    const double fade = 1 - d / (1.5 * kDisc);
    struct Case {
        LinkState link;
        bool hovered;
        double opacity; // of the glow at its centre; 0: no glow
        QRgb accent;
    } cases[] = {
        {LinkState::off, false, 0, V::zoloto},
        {LinkState::off, true, 0.14, V::zoloto},
        {LinkState::connecting, false, 0, V::zoloto},
        {LinkState::connecting, true, 0.14, V::zoloto},
        {LinkState::on, false, 0.32, V::zoloto},
        {LinkState::on, true, 0.32, V::zoloto},
        {LinkState::failed, false, 0, V::rubin},
        {LinkState::failed, true, 0.14, V::rubin},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.link) << " hovered " << c.hovered);
        const QImage img = paintButton(c.link, 0.3, c.hovered);
        const QColor glow = at(img, probe);
        // When on, for example, the expected alpha is 255 × 0.32 × 0.3 ≈ 24.5, within ±2.
        EXPECT_NEAR(glow.alpha(), 255 * c.opacity * fade, 2);
        if (c.opacity > 0)
            EXPECT_LE(rgbDistance(glow, QColor::fromRgba(c.accent)), 25) << hex(glow);
        EXPECT_EQ(at(img, outside).alpha(), 0);
    }
}

TEST(OrbitPainter, HoverRaisesTheRimAndLeavingRemovesIt)
{
    const QPointF rimTop = kCentre + QPointF(0.3, -kDisc + 0.1);
    // At the same rim pixel, hover must lift red by more than 15 and green by more than 10.
    const QColor plain = at(paintButton(LinkState::off, 0.3, false), rimTop);
    const QColor hovered = at(paintButton(LinkState::off, 0.3, true), rimTop);
    EXPECT_GT(hovered.red(), plain.red() + 15) << hex(plain) << " " << hex(hovered);
    EXPECT_GT(hovered.green(), plain.green() + 10);
}

// This is the largest per-channel difference over all pixels, and it assumes both images have the
// same size.
int worstDifference(const QImage &a, const QImage &b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            worst = std::max(worst, test::channelDistance(a.pixelColor(x, y), b.pixelColor(x, y)));
    return worst;
}

// `img` over the window background, as the user sees it. Layers composited in premultiplied
// form round differently where they are nearly transparent; on their own such pixels
// magnify that rounding into colours nobody sees.
QImage onBackground(const QImage &img)
{
    QImage out(img.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor::fromRgba(V::fon));
    QPainter p(&out);
    p.drawImage(0, 0, img);
    return out;
}

TEST(OrbitPainter, ButtonFramesFromCachedLayersMatchTheFullPainting)
{
    ReduceMotionOff normal;
    for (LinkState link : kAllStates) {
        OrbitButton button(link, {}, kSide);
        // One button through hover changes and ticks: its layers must follow, not stick.
        for (const auto &[hovered, clock] : {std::pair{false, 0.2}, {true, 0.3}, {false, 0.45}}) {
            button.setHoveredForPicture(hovered);
            button.tickClock(clock);
            // The direct painting uses the button's own phase, so only the cached drawing path is
            // being compared.
            const QImage direct = paintButton(link, button.look().phase, hovered);
            EXPECT_LE(worstDifference(onBackground(test::renderTransparent(button)),
                                      onBackground(direct)),
                      3)
                << int(link) << " hovered " << hovered;
        }
    }
}

// ---- motion

TEST(OrbitMotion, AdvancesByDeltaTimesSpeedAcrossTheClocksWrap)
{
    // OrbitMotion starts from {phase, last clock value}. A tick at 0.01 after 0.98 means the clock
    // wrapped, so the delta is 0.01 + 1 − 0.98 = 0.03. For example, off at speed 0.6 gives 0.5 +
    // 0.018 = 0.518 and connecting at 9 gives 0.5 + 0.27 = 0.77. Failed does not move.
    struct Case {
        LinkState link;
        double start;
        double expected;
    } cases[] = {
        {LinkState::off, 0.5, 0.518},       {LinkState::connecting, 0.5, 0.77},
        {LinkState::on, 0.5, 0.536},        {LinkState::failed, 0.5, 0.5},
        {LinkState::connecting, 0.9, 0.17}, // the phase itself wraps into [0, 1)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.link));
        OrbitMotion m{c.start, 0.98};
        m.tick(0.01, c.link);
        EXPECT_NEAR(m.phase, c.expected, 1e-9);
        EXPECT_DOUBLE_EQ(m.lastTick, 0.01);
        EXPECT_GE(m.phase, 0);
        EXPECT_LT(m.phase, 1);
    }
}

TEST(OrbitMotion, OneClockPeriodIsTheSpecifiedShareOfARevolution)
{
    // Twelve seconds of ticks: 0.6 of a revolution off, 1.2 on, 9 connecting.
    for (LinkState link : kAllStates) {
        // 120 ticks each advance the clock by 1/120 of a period. The last one, fmod(1, 1) = 0,
        // crosses the wrap, and a step that went negative crossed phase 1, so adding 1 restores
        // its true length.
        OrbitMotion m;
        double travelled = 0;
        for (int i = 1; i <= 120; ++i) {
            const double before = m.phase;
            m.tick(std::fmod(i / 120.0, 1.0), link);
            double step = m.phase - before;
            if (step < 0)
                step += 1;
            EXPECT_GE(step, 0);
            travelled += step;
        }
        EXPECT_NEAR(travelled, orbitSpeed(link), 1e-9) << int(link);
    }
}

// ---- the button widget

TEST(OrbitButton, LabelCursorAndTap)
{
    ReduceMotion normal("0");
    // The accessible name is the action the tap would perform, so failed reads the same as off.
    const std::pair<LinkState, const char *> labels[] = {
        {LinkState::off, "Подключить"},
        {LinkState::connecting, "Отменить подключение"},
        {LinkState::on, "Отключить"},
        {LinkState::failed, "Подключить"},
    };
    for (const auto &[link, label] : labels) {
        int taps = 0;
        // The side length sets both dimensions of the square button.
        OrbitButton b(
            link, [&] { ++taps; }, 310);
        EXPECT_EQ(b.size(), QSize(310, 310));
        EXPECT_EQ(b.cursor().shape(), Qt::PointingHandCursor);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&b);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(label));
        test::click(b, QPoint(3, 3)); // a corner of the square counts too
        // `taps` is fresh for each button, so each click must trigger the callback exactly once.
        EXPECT_EQ(taps, 1);
    }
}

TEST(OrbitButton, PointerEnteringAndLeavingSetsHovered)
{
    OrbitButton b(LinkState::off, {}, 280);
    // An enter event sets the look's hover flag and a leave event clears it, with no real pointer
    // involved.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&b, &enter);
    EXPECT_TRUE(b.look().hovered);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    EXPECT_FALSE(b.look().hovered);
}

TEST(OrbitButton, PhaseSurvivesTheClockAndReducedMotionHoldsThePicture)
{
    {
        ReduceMotion normal("0");
        OrbitButton b(LinkState::on, {}, 280);
        // The phase starts at 0 and the first tick is measured from clock 0, so on at speed 1.2
        // reaches 0.25 × 1.2 = 0.3.
        b.tickClock(0.25);
        EXPECT_NEAR(b.look().phase, 0.3, 1e-9);
        EXPECT_FALSE(b.reducesMotion());
    }
    ReduceMotion reduced("1");
    for (LinkState link : kAllStates) {
        OrbitButton b(link, {}, 280);
        EXPECT_TRUE(b.reducesMotion());
        b.tickClock(0.4);
        b.tickClock(0.7);
        // Under reduced motion the painted phase holds at kStillPhase. The underlying phase still
        // follows the clock, e.g. connecting gives 0.7 × 9 = 6.3 → 0.3.
        EXPECT_DOUBLE_EQ(b.look().phase, kStillPhase) << int(link);
        EXPECT_NEAR(b.phase(), std::fmod(0.7 * orbitSpeed(link), 1.0), 1e-9);
    }
}

TEST(OrbitButton, ClockRunsOnlyWhileTheWindowIsShown)
{
    ReduceMotion normal("0");
    // The clock is stopped before the first show and runs once the window is shown. Hiding or
    // minimising the window pauses it, and showing or restoring it resumes it.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *b = new OrbitButton(LinkState::connecting, {}, 120);
    layout->addWidget(b);
    EXPECT_EQ(b->clock().state(), QAbstractAnimation::Stopped); // not before the first show

    window.show();
    // A current time above 50 ms proves the clock has actually advanced, not merely entered the
    // running state.
    ASSERT_TRUE(waitUntil([&] { return b->clock().currentTime() > 50; }, 5000ms));
    EXPECT_EQ(b->clock().state(), QAbstractAnimation::Running);
    const double phaseBefore = b->phase();
    EXPECT_GT(phaseBefore, 0);

    window.hide();
    EXPECT_EQ(b->clock().state(), QAbstractAnimation::Paused);
    const int pausedAt = b->clock().currentTime();
    QApplication::processEvents();
    // While paused, processing events must not advance the clock's time.
    EXPECT_EQ(b->clock().currentTime(), pausedAt);

    window.show();
    EXPECT_EQ(b->clock().state(), QAbstractAnimation::Running);
    EXPECT_GE(b->clock().currentTime(), pausedAt);
    EXPECT_LT(b->clock().currentTime(), pausedAt + 1000); // resumed, not restarted or skipped

    window.setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(b->clock().state(), QAbstractAnimation::Paused);
    window.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(b->clock().state(), QAbstractAnimation::Running);
}

TEST(OrbitButton, ANewLinkStateKeepsPhaseAndHoverAndChangesOnlySpeedAndLabel)
{
    ReduceMotion normal("0");
    // Off at speed 0.6 ticked to clock 0.5 gives phase 0.3.
    OrbitButton b(LinkState::off, {}, 280);
    b.setHoveredForPicture(true);
    b.tickClock(0.5); // off: 0.5 x 0.6
    ASSERT_NEAR(b.phase(), 0.3, 1e-9);

    b.setLink(LinkState::connecting);
    EXPECT_NEAR(b.phase(), 0.3, 1e-9);
    EXPECT_TRUE(b.look().hovered);
    EXPECT_EQ(b.look().link, LinkState::connecting);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&b)->text(QAccessible::Name),
              QStringLiteral("Отменить подключение"));
    b.tickClock(0.51); // connecting: 0.01 x 9 from where it was
    // After the switch to connecting the phase continues from 0.3: 0.3 + 0.01 × 9 = 0.39.
    EXPECT_NEAR(b.phase(), 0.39, 1e-9);

    b.setLink(LinkState::on);
    b.tickClock(0.61);
    // On at speed 1.2 over 0.1 of the clock adds 0.12, giving 0.51.
    EXPECT_NEAR(b.phase(), 0.51, 1e-9);
    EXPECT_EQ(b.text(), QStringLiteral("Отключить"));
}

// Paint events a widget receives, with their regions.
struct PaintSpy : QObject {
    QList<QRegion> regions;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent *>(e)->region());
        return false;
    }
};

// A QRegion iterates over non-overlapping rectangles, so summing them gives the exact painted
// area.
qint64 area(const QRegion &r)
{
    qint64 a = 0;
    for (const QRect &rect : r)
        a += qint64(rect.width()) * rect.height();
    return a;
}

TEST(OrbitButton, ATickRepaintsOnlyWhereTheCometWasAndIs)
{
    ReduceMotion normal("0");
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *b = new OrbitButton(LinkState::off, {}, 300);
    layout->addWidget(b);
    window.show();
    // The clock must have started before the test takes over its ticks.
    ASSERT_TRUE(waitUntil([&] { return b->clock().currentTime() > 0; }, 5000ms));
    b->setLink(LinkState::failed); // stops the clock, so only our ticks move the comet
    b->setLink(LinkState::off);
    QApplication::processEvents();
    // Ticks arrive from the test alone from here on.
    const_cast<QVariantAnimation &>(b->clock()).pause();

    PaintSpy spy;
    b->installEventFilter(&spy);
    // The clock value is moved by 0.02 and kept in [0, 1), a small step of the comet.
    b->tickClock(std::fmod(b->clock().currentValue().toDouble() + 0.02, 1.0));
    ASSERT_TRUE(waitUntil([&] { return !spy.regions.isEmpty(); }, 5000ms));
    const qint64 painted = area(spy.regions.first());
    EXPECT_GT(painted, 0);
    // The first repaint after the tick must cover less than half of the 90,000 px button.
    EXPECT_LT(painted, 300 * 300 / 2) << "a tick repaints the comet's area, not the button";

    spy.regions.clear();
    b->setLink(LinkState::on); // the disc and the lines change: the whole button
    ASSERT_TRUE(waitUntil([&] { return !spy.regions.isEmpty(); }, 5000ms));
    // A state change dirties the whole button, so the first repaint's bounds equal its rectangle.
    EXPECT_EQ(spy.regions.first().boundingRect(), b->rect());
}

TEST(OrbitButton, ClockStandsStillWhileFailedOrWhileAnimationsAreReduced)
{
    {
        ReduceMotion normal("0");
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *b = new OrbitButton(LinkState::failed, {}, 120);
        layout->addWidget(b);
        window.show();
        QApplication::processEvents();
        // "Not running" accepts both stopped and paused, since a failed button is never started.
        EXPECT_NE(b->clock().state(), QAbstractAnimation::Running);

        b->setLink(LinkState::connecting);
        EXPECT_EQ(b->clock().state(), QAbstractAnimation::Running);
        ASSERT_TRUE(waitUntil([&] { return b->phase() > 0; }, 5000ms));
        b->setLink(LinkState::failed);
        // Going back to failed pauses the clock, and the phase must stay put while events are
        // processed.
        EXPECT_EQ(b->clock().state(), QAbstractAnimation::Paused);
        const double held = b->phase();
        QApplication::processEvents();
        EXPECT_EQ(b->phase(), held);
    }
    ReduceMotion reduced("1");
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *b = new OrbitButton(LinkState::connecting, {}, 120);
    layout->addWidget(b);
    window.show();
    QApplication::processEvents();
    // With reduced motion even a connecting button's clock does not run after the window is shown.
    EXPECT_NE(b->clock().state(), QAbstractAnimation::Running);
}

TEST(OrbitButton, KeyboardFocusShowsTheThemesFocusMarkAndAClickDoesNot)
{
    ReduceMotion normal("0");
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // A focusable push button before the orbit button lets focus move away and come back by Tab.
    auto *before = new QPushButton(QStringLiteral("x"));
    auto *b = new OrbitButton(LinkState::off, {}, kSide);
    layout->addWidget(before);
    layout->addWidget(b);
    window.show();
    // The window is made active so the focus calls below take effect.
    QApplication::setActiveWindow(&window);
    // Beside the disc, clear of the orbit (straight below the centre, outside the rim).
    const QPoint halo(kSide / 2, int(kSide / 2 + 1.1 * kDisc));
    const QColor plain = test::renderTransparent(*b).pixelColor(halo);

    // Focus gained by mouse must leave the picture unchanged, with no mark.
    b->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(b->showsFocusMark());
    EXPECT_EQ(test::renderTransparent(*b).pixelColor(halo), plain);

    // Focus moves to the push button first, so the orbit button then gains focus anew, this time
    // with the Tab reason.
    before->setFocus(Qt::OtherFocusReason);
    b->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(b->showsFocusMark());
    const QColor marked = test::renderTransparent(*b).pixelColor(halo);
    // The halo pixel must match V::focusHighlight in both alpha and colour.
    EXPECT_NEAR(marked.alpha(), qAlpha(V::focusHighlight), 1);
    EXPECT_LE(rgbDistance(marked, QColor::fromRgba(V::focusHighlight)), 6);

    before->setFocus(Qt::TabFocusReason);
    // Tabbing away removes the mark and restores the plain pixel.
    EXPECT_FALSE(b->showsFocusMark());
    EXPECT_EQ(test::renderTransparent(*b).pixelColor(halo), plain);
}

} // namespace
} // namespace tarnel
