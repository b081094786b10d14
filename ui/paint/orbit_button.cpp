/*
 * Draws and animates the round connect button. Every size derives from the side: centre at its
 * middle, R half the side, disc radius a at 0.56 R. Each frame is painted in depth order: glow,
 * back half of the orbit with its part of the comet, disc, then front half, so the comet passes
 * behind the disc while its phase is past 0.5. OrbitButton keeps everything but the comet in two
 * pixmaps keyed by LayerKey and, on each clock tick, repaints only the area the comet left and
 * reached. A looping 12 s QVariantAnimation drives OrbitMotion, and updateClock starts, pauses or
 * resumes it as visibility, the link and the motion setting allow.
 */
#include "ui/paint/orbit_button.h"

#include "ui/kit/motion.h"
#include "ui/kit/theme.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWindow>

#include <cmath>
#include <functional>
#include <numbers>

namespace tarnel {

namespace {

// Rotation of the orbit ellipse, in radians.
constexpr double kTilt = -0.42;
constexpr int kOrbitSamples = 180;
constexpr int kTailDots = 36;

// fmod keeps the sign of x, so -0.25 becomes 0.75; a tiny negative remainder plus 1 can round to
// exactly 1.0, which is mapped to 0.
double wrapUnit(double x)
{
    double r = std::fmod(x, 1.0);
    if (r < 0)
        r += 1.0;
    return r >= 1.0 ? 0.0 : r;
}

// The split sits at a fixed fraction; t of exactly 0.5 counts as front.
bool inBackHalf(double t)
{
    return t > 0.5;
}

// The result is opaque; callers set alpha afterwards. Halfway between channels 0 and 255 gives
// lround(127.5) = 128.
QColor lerp(QRgb from, QRgb to, double f)
{
    const QColor a = QColor::fromRgba(from);
    const QColor b = QColor::fromRgba(to);
    auto mix = [f](int x, int y) { return int(std::lround(x + (y - x) * f)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// A disc of `radius` filled from `color` at `opacity` in its centre to transparent at its rim.
void paintSoftDisc(QPainter &p, QPointF centre, qreal radius, QRgb color, qreal opacity)
{
    QRadialGradient g(centre, radius);
    g.setColorAt(0, withOpacity(color, opacity));
    g.setColorAt(1, withOpacity(color, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

struct Geometry {
    qreal side;
    QPointF c;
    qreal R;
    qreal a;
    // A side of 100 gives centre (50, 50), R 50 and a 28.
    explicit Geometry(qreal s) : side(s), c(s / 2, s / 2), R(s / 2), a(0.56 * s / 2) {}
};

void paintOrbitLine(QPainter &p, const Geometry &g, LinkState link, bool back, QRgb accent)
{
    QPainterPath path;
    bool penDown = false;
    // Samples 0 to 180 inclusive, so t reaches 1 and the loop closes; a sample on the other half
    // lifts the pen, and the next kept sample starts a new subpath.
    for (int i = 0; i <= kOrbitSamples; ++i) {
        const double t = double(i) / kOrbitSamples;
        if (inBackHalf(t) != back) {
            penDown = false;
            continue;
        }
        const QPointF pt = orbitPoint(t, g.c, g.side);
        if (penDown)
            path.lineTo(pt);
        else
            path.moveTo(pt);
        penDown = true;
    }
    QPen line(withOpacity(accent, link == LinkState::on ? 0.75 : 0.38), 1.2);
    line.setCapStyle(Qt::RoundCap);
    line.setJoinStyle(Qt::RoundJoin);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

double tailLength(LinkState link)
{
    // Fraction of a revolution the tail trails behind the head.
    return link == LinkState::connecting ? 0.34 : 0.22;
}

qreal dotRadius(double d)
{
    // Radius 0.6 at the tail's far end (d 0) up to 2.8 next to the head (d 1).
    return 2.2 * d + 0.6;
}

// The tail's dots and the head that lie on one half of the orbit; none when failed.
void paintComet(QPainter &p, const Geometry &g, const OrbitLook &look, bool back)
{
    if (look.link == LinkState::failed)
        return;
    const double k = tailLength(look.link);
    p.setPen(Qt::NoPen);
    // From the far end (n 36) to the head (n 0), so newer dots cover older ones; alpha goes from
    // 0.08 to 0.78. Connecting spaces dots 0.34 / 36, about 0.0094 of a revolution.
    for (int n = kTailDots; n >= 0; --n) {
        const double t = wrapUnit(look.phase - n * k / kTailDots);
        if (inBackHalf(t) != back)
            continue;
        const double d = 1.0 - double(n) / kTailDots;
        QColor dot = lerp(V::rubin, V::svet, d);
        dot.setAlphaF(float(0.7 * d * d + 0.08));
        p.setBrush(dot);
        const qreal radius = dotRadius(d);
        p.drawEllipse(orbitPoint(t, g.c, g.side), radius, radius);
    }
    // The head is drawn only in the pass for the half holding the phase.
    if (inBackHalf(look.phase) == back) {
        const QPointF head = orbitPoint(look.phase, g.c, g.side);
        paintSoftDisc(p, head, 0.05 * g.R, V::svet, 0.9);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(V::svet));
        p.drawEllipse(head, 2.6, 2.6);
    }
}

// The area the comet covers at `look`, for repainting only what moved.
QRectF cometBounds(const Geometry &g, const OrbitLook &look)
{
    // Mirrors paintComet's positions and radii over both halves, since both passes repaint the
    // same area; an empty rectangle leaves the union unchanged.
    if (look.link == LinkState::failed)
        return {};
    const double k = tailLength(look.link);
    QRectF box;
    for (int n = kTailDots; n >= 0; --n) {
        const double t = wrapUnit(look.phase - n * k / kTailDots);
        const qreal r = dotRadius(1.0 - double(n) / kTailDots);
        const QPointF pt = orbitPoint(t, g.c, g.side);
        box |= QRectF(pt.x() - r, pt.y() - r, 2 * r, 2 * r);
    }
    // The larger of the glow and the core; at side 100 the glow is 2.5, so 2.6 wins.
    const qreal headR = std::max<qreal>(0.05 * g.R, 2.6);
    const QPointF head = orbitPoint(look.phase, g.c, g.side);
    return box | QRectF(head.x() - headR, head.y() - headR, 2 * headR, 2 * headR);
}

void paintOrbitHalf(QPainter &p, const Geometry &g, const OrbitLook &look, bool back, QRgb accent)
{
    paintOrbitLine(p, g, look.link, back, accent);
    paintComet(p, g, look, back);
}

void paintPowerGlyph(QPainter &p, QPointF c, qreal r, QColor color)
{
    QPen pen(color, 0.2 * r);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Screen angles grow clockwise; Qt's arc angles grow counter-clockwise, in degrees.
    constexpr double kGap = 1.24;
    // A 1.24 rad gap centred on the top (screen angle -pi/2); negating the angles turns
    // screen-clockwise into Qt's counter-clockwise degrees. The stroke runs from 1.2 r to 0.28 r
    // above the centre, through the gap.
    const double startScreen = -std::numbers::pi / 2 + kGap / 2;
    const double sweepScreen = 2 * std::numbers::pi - kGap;
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    QPainterPath arc;
    arc.arcMoveTo(box, -qRadiansToDegrees(startScreen));
    arc.arcTo(box, -qRadiansToDegrees(startScreen), -qRadiansToDegrees(sweepScreen));
    p.drawPath(arc);
    p.drawLine(QPointF(c.x(), c.y() - 1.2 * r), QPointF(c.x(), c.y() - 0.28 * r));
}

} // namespace

// With the 12 s period, connecting turns once every 1.33 s, on every 10 s and off every 20 s;
// failed stands still, as does any value outside the enum.
double orbitSpeed(LinkState link)
{
    switch (link) {
    case LinkState::off:
        return 0.6;
    case LinkState::connecting:
        return 9;
    case LinkState::on:
        return 1.2;
    case LinkState::failed:
        return 0;
    }
    return 0;
}

// Off and failed share the connect label.
QString orbitSemanticLabel(LinkState link)
{
    switch (link) {
    case LinkState::on:
        return QStringLiteral("Отключить");
    case LinkState::connecting:
        return QStringLiteral("Отменить подключение");
    case LinkState::off:
    case LinkState::failed:
        break;
    }
    return QStringLiteral("Подключить");
}

// An ellipse with semi-axes 0.95 R and 0.34 R, rotated by kTilt; a side of 100 gives 47.5 and 17.
QPointF orbitPoint(double t, QPointF centre, qreal side)
{
    const double R = side / 2;
    const double theta = 2 * std::numbers::pi * t;
    const double rx = 0.95 * R;
    const double ry = 0.34 * R;
    const double x =
        rx * std::cos(theta) * std::cos(kTilt) - ry * std::sin(theta) * std::sin(kTilt);
    const double y =
        rx * std::cos(theta) * std::sin(kTilt) + ry * std::sin(theta) * std::cos(kTilt);
    return centre + QPointF(x, y);
}

namespace {

QRgb accentOf(LinkState link)
{
    return link == LinkState::failed ? V::rubin : V::zoloto;
}

void paintGlow(QPainter &p, const Geometry &g, const OrbitLook &look)
{
    const bool on = look.link == LinkState::on;
    // Glow of radius 1.5 a at opacity 0.32 when on, 0.14 when only hovered, none otherwise.
    if (on || look.hovered)
        paintSoftDisc(p, g.c, 1.5 * g.a, accentOf(look.link), on ? 0.32 : 0.14);
}

// Disc, rim and glyph: everything between the two halves of the orbit.
void paintBody(QPainter &p, const Geometry &g, const OrbitLook &look)
{
    const bool on = look.link == LinkState::on;
    const bool failed = look.link == LinkState::failed;
    const QRgb accent = accentOf(look.link);

    // The gradient's centre sits up and to the left of the disc's, so part of the rim lies farther
    // than a from it; PadSpread keeps the last colour there.
    QRadialGradient disc(QPointF(g.c.x() - 0.3 * g.a, g.c.y() - 0.45 * g.a), g.a);
    disc.setSpread(QGradient::PadSpread);
    if (on) {
        disc.setColorAt(0, QColor::fromRgba(V::svet));
        disc.setColorAt(0.55, QColor::fromRgba(V::zoloto));
        disc.setColorAt(1, QColor::fromRgba(0xFFA9792A));
    } else {
        disc.setColorAt(0, QColor::fromRgba(0xFF1C2E66));
        disc.setColorAt(0.55, QColor::fromRgba(V::panel));
        disc.setColorAt(1, QColor::fromRgba(0xFF070C1E));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(g.c, g.a, g.a);

    // Rim opacity 0.9 when on, 0.8 when hovered, 0.5 otherwise.
    const qreal rimOpacity = on ? 0.9 : look.hovered ? 0.8 : 0.5;
    p.setPen(QPen(withOpacity(accent, rimOpacity), 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(g.c, g.a, g.a);

    const QColor glyph = QColor::fromRgba(on ? V::fon : failed ? V::rubin : V::zoloto);
    paintPowerGlyph(p, g.c, 0.4 * g.a, glyph);
}

// The theme's focus highlight as a halo around the disc.
void paintFocusMark(QPainter &p, const Geometry &g)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(V::focusHighlight));
    // Drawn first in the back layer, so the disc covers its middle and leaves a ring 0.22 a wide.
    p.drawEllipse(g.c, 1.22 * g.a, 1.22 * g.a);
}

QPixmap renderLayer(qreal side, qreal dpr, const std::function<void(QPainter &)> &paint)
{
    // Pixels rounded up: side 101 at ratio 1.25 is 126.25, so 127 square; the transparent fill
    // lets the layers stack.
    QPixmap layer(QSize(int(std::ceil(side * dpr)), int(std::ceil(side * dpr))));
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return layer;
}

} // namespace

// The same depth order as paintEvent, without the cached layers.
void paintOrbitButton(QPainter &p, qreal side, const OrbitLook &look)
{
    const Geometry g(side);
    const QRgb accent = accentOf(look.link);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    paintGlow(p, g, look);
    paintOrbitHalf(p, g, look, true, accent);
    paintBody(p, g, look);
    paintOrbitHalf(p, g, look, false, accent);
    p.restore();
}

// If the clock wrapped from 0.98 to 0.02, delta is 0.04; at speed 1.2 the phase moves 0.048. This
// holds only if less than one period passes between ticks.
void OrbitMotion::tick(double clockValue, LinkState link)
{
    double delta = clockValue - lastTick;
    if (delta < 0)
        delta += 1;
    lastTick = clockValue;
    phase = wrapUnit(phase + delta * orbitSpeed(link));
}

// The motion setting is read once, here.
OrbitButton::OrbitButton(LinkState link, std::function<void()> onTap, int size, QWidget *parent)
    : QAbstractButton(parent), m_link(link), m_onTap(std::move(onTap)),
      m_reduceMotion(platformReducesMotion())
{
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setText(orbitSemanticLabel(link));
    setAccessibleName(orbitSemanticLabel(link));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap)
            m_onTap();
    });
    m_clock.setStartValue(0.0);
    m_clock.setEndValue(1.0);
    m_clock.setDuration(kClockPeriodMs);
    // Loops forever but is not started here; showEvent starts it through updateClock.
    m_clock.setLoopCount(-1);
    connect(&m_clock, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { tickClock(v.toDouble()); });
    m_shown = look();
}

void OrbitButton::setLink(LinkState link)
{
    if (link == m_link)
        return;
    m_link = link;
    setText(orbitSemanticLabel(link));
    setAccessibleName(orbitSemanticLabel(link));
    // The clock is updated first, so a failed link pauses it before the repaint.
    updateClock();
    refresh();
}

void OrbitButton::setSide(int size)
{
    // A new width changes layerKey, so the next refresh or paint rebuilds the layers.
    if (size != width())
        setFixedSize(size, size);
}

OrbitLook OrbitButton::look() const
{
    return {m_link, m_reduceMotion ? kStillPhase : m_motion.phase, m_hovered};
}

void OrbitButton::tickClock(double value)
{
    m_motion.tick(value, m_link);
    refresh();
}

OrbitButton::LayerKey OrbitButton::layerKey() const
{
    // The phase is left out, so a moving comet never rebuilds the layers.
    return {m_link, m_hovered, m_keyboardFocus, qreal(width()), devicePixelRatioF()};
}

// Only the comet moves from tick to tick: repaint the area it left and the area it reached.
void OrbitButton::refresh()
{
    const OrbitLook now = look();
    // Nothing changed: no repaint. Stale or missing layers: repaint the whole button.
    if (now == m_shown && layerKey() == m_layerKey)
        return;
    if (!(layerKey() == m_layerKey) || m_back.isNull()) {
        m_shown = now;
        update();
        return;
    }
    const Geometry g(width());
    // The union of the old and new comet areas, widened by 2 pixels for anti-aliased edges.
    const QRectF moved = cometBounds(g, m_shown) | cometBounds(g, now);
    m_shown = now;
    update(moved.toAlignedRect().adjusted(-2, -2, 2, 2));
}

void OrbitButton::setHovered(bool hovered)
{
    // Hover is part of LayerKey, so this leads to a whole-button repaint.
    m_hovered = hovered;
    refresh();
}

void OrbitButton::setHoveredForPicture(bool hovered)
{
    setHovered(hovered);
}

void OrbitButton::paintEvent(QPaintEvent *)
{
    // Recorded first, so the next refresh compares against what this paint shows.
    m_shown = look();
    const LayerKey key = layerKey();
    const Geometry g(key.side);
    const QRgb accent = accentOf(key.link);
    if (!(key == m_layerKey) || m_back.isNull()) {
        // The layers use only the link and hover from the look; the phase is ignored there.
        const OrbitLook still = m_shown;
        m_back = renderLayer(key.side, key.dpr, [&](QPainter &lp) {
            if (key.focused)
                paintFocusMark(lp, g);
            paintGlow(lp, g, still);
            paintOrbitLine(lp, g, key.link, true, accent);
        });
        m_front = renderLayer(key.side, key.dpr, [&](QPainter &lp) {
            paintBody(lp, g, still);
            paintOrbitLine(lp, g, key.link, false, accent);
        });
        m_layerKey = key;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Back layer, back comet, front layer with the disc, front comet: the disc hides the comet on
    // the back half.
    p.drawPixmap(QPointF(0, 0), m_back);
    paintComet(p, g, m_shown, true);
    p.drawPixmap(QPointF(0, 0), m_front);
    paintComet(p, g, m_shown, false);
}

void OrbitButton::enterEvent(QEnterEvent *e)
{
    QAbstractButton::enterEvent(e);
    setHovered(true);
}

void OrbitButton::leaveEvent(QEvent *e)
{
    QAbstractButton::leaveEvent(e);
    setHovered(false);
}

void OrbitButton::focusInEvent(QFocusEvent *e)
{
    QAbstractButton::focusInEvent(e);
    // Only keyboard focus is shown, as on the other controls; a click gives focus too.
    m_keyboardFocus = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    refresh();
}

void OrbitButton::focusOutEvent(QFocusEvent *e)
{
    QAbstractButton::focusOutEvent(e);
    m_keyboardFocus = false;
    refresh();
}

void OrbitButton::showEvent(QShowEvent *e)
{
    QAbstractButton::showEvent(e);
    m_mapped = true;
    // Minimising and restoring are told to the window, not to its widgets.
    if (m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    updateClock();
}

void OrbitButton::hideEvent(QHideEvent *e)
{
    QAbstractButton::hideEvent(e);
    m_mapped = false;
    updateClock();
}

bool OrbitButton::eventFilter(QObject *watched, QEvent *event)
{
    // Minimising or restoring the window reaches the button only through this filter.
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        updateClock();
    return QAbstractButton::eventFilter(watched, event);
}

// The clock runs only while the comet can be seen moving: the button shown, the link not
// failed (the comet stands still then) and animations not reduced. It resumes where it paused.
void OrbitButton::updateClock()
{
    const bool moving = m_mapped && isVisible() && !window()->isMinimized() &&
                        m_link != LinkState::failed && !m_reduceMotion;
    // Stopped starts from the clock's beginning; Paused resumes where it stopped, so the phase
    // carries on.
    switch (m_clock.state()) {
    case QAbstractAnimation::Stopped:
        if (moving)
            m_clock.start();
        break;
    case QAbstractAnimation::Running:
        if (!moving)
            m_clock.pause();
        break;
    case QAbstractAnimation::Paused:
        if (moving)
            m_clock.resume();
        break;
    }
}

} // namespace tarnel
