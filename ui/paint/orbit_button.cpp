#include "ui/paint/orbit_button.h"

#include "ui/kit/motion.h"
#include "ui/kit/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWindow>

#include <cmath>
#include <functional>
#include <numbers>

namespace tarnel {

namespace {

constexpr double kTilt = -0.42;
constexpr int kOrbitSamples = 180;
constexpr int kTailDots = 36;

double wrapUnit(double x)
{
    double r = std::fmod(x, 1.0);
    if (r < 0)
        r += 1.0;
    return r >= 1.0 ? 0.0 : r;
}

bool inBackHalf(double t)
{
    return t > 0.5;
}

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
    explicit Geometry(qreal s) : side(s), c(s / 2, s / 2), R(s / 2), a(0.56 * s / 2) {}
};

void paintOrbitHalf(QPainter &p, const Geometry &g, const OrbitLook &look, bool back, QRgb accent)
{
    const bool on = look.link == LinkState::on;
    QPainterPath path;
    bool penDown = false;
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
    QPen line(withOpacity(accent, on ? 0.75 : 0.38), 1.2);
    line.setCapStyle(Qt::RoundCap);
    line.setJoinStyle(Qt::RoundJoin);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);

    if (look.link == LinkState::failed)
        return;

    const double k = look.link == LinkState::connecting ? 0.34 : 0.22;
    p.setPen(Qt::NoPen);
    for (int n = kTailDots; n >= 0; --n) {
        const double t = wrapUnit(look.phase - n * k / kTailDots);
        if (inBackHalf(t) != back)
            continue;
        const double d = 1.0 - double(n) / kTailDots;
        QColor dot = lerp(V::rubin, V::svet, d);
        dot.setAlphaF(float(0.7 * d * d + 0.08));
        p.setBrush(dot);
        const qreal radius = 2.2 * d + 0.6;
        p.drawEllipse(orbitPoint(t, g.c, g.side), radius, radius);
    }
    if (inBackHalf(look.phase) == back) {
        const QPointF head = orbitPoint(look.phase, g.c, g.side);
        paintSoftDisc(p, head, 0.05 * g.R, V::svet, 0.9);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(V::svet));
        p.drawEllipse(head, 2.6, 2.6);
    }
}

void paintPowerGlyph(QPainter &p, QPointF c, qreal r, QColor color)
{
    QPen pen(color, 0.2 * r);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Screen angles grow clockwise; Qt's arc angles grow counter-clockwise, in degrees.
    constexpr double kGap = 1.24;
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
    if (on || look.hovered)
        paintSoftDisc(p, g.c, 1.5 * g.a, accentOf(look.link), on ? 0.32 : 0.14);
}

// Disc, rim and glyph: everything between the two halves of the orbit.
void paintBody(QPainter &p, const Geometry &g, const OrbitLook &look)
{
    const bool on = look.link == LinkState::on;
    const bool failed = look.link == LinkState::failed;
    const QRgb accent = accentOf(look.link);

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

    const qreal rimOpacity = on ? 0.9 : look.hovered ? 0.8 : 0.5;
    p.setPen(QPen(withOpacity(accent, rimOpacity), 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(g.c, g.a, g.a);

    const QColor glyph = QColor::fromRgba(on ? V::fon : failed ? V::rubin : V::zoloto);
    paintPowerGlyph(p, g.c, 0.4 * g.a, glyph);
}

QPixmap renderLayer(qreal side, qreal dpr, const std::function<void(QPainter &)> &paint)
{
    QPixmap layer(QSize(int(std::ceil(side * dpr)), int(std::ceil(side * dpr))));
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return layer;
}

} // namespace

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

void OrbitMotion::tick(double clockValue, LinkState link)
{
    double delta = clockValue - lastTick;
    if (delta < 0)
        delta += 1;
    lastTick = clockValue;
    phase = wrapUnit(phase + delta * orbitSpeed(link));
}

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
    m_clock.setLoopCount(-1);
    connect(&m_clock, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { tickClock(v.toDouble()); });
    m_shown = look();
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

void OrbitButton::refresh()
{
    const OrbitLook now = look();
    if (now == m_shown)
        return;
    m_shown = now;
    update();
}

void OrbitButton::setHovered(bool hovered)
{
    m_hovered = hovered;
    refresh();
}

void OrbitButton::setHoveredForPicture(bool hovered)
{
    setHovered(hovered);
}

// The glow and the disc change only with the link and hover; the radial gradients are most
// of a frame's cost, so they are kept as layers and only the orbit is drawn on every tick.
void OrbitButton::paintEvent(QPaintEvent *)
{
    m_shown = look();
    const qreal side = width();
    const qreal dpr = devicePixelRatioF();
    const LayerKey key{m_shown.link, m_shown.hovered, side, dpr};
    if (!(key == m_layerKey) || m_body.isNull()) {
        const OrbitLook still = m_shown;
        const Geometry g(side);
        m_glow = renderLayer(side, dpr, [&](QPainter &lp) { paintGlow(lp, g, still); });
        m_body = renderLayer(side, dpr, [&](QPainter &lp) { paintBody(lp, g, still); });
        m_layerKey = key;
    }
    const Geometry g(side);
    const QRgb accent = accentOf(m_shown.link);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(QPointF(0, 0), m_glow);
    paintOrbitHalf(p, g, m_shown, true, accent);
    p.drawPixmap(QPointF(0, 0), m_body);
    paintOrbitHalf(p, g, m_shown, false, accent);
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
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        updateClock();
    return QAbstractButton::eventFilter(watched, event);
}

// The clock runs only while the button can be seen, and resumes from where it paused.
void OrbitButton::updateClock()
{
    const bool visible = m_mapped && isVisible() && !window()->isMinimized();
    switch (m_clock.state()) {
    case QAbstractAnimation::Stopped:
        if (visible)
            m_clock.start();
        break;
    case QAbstractAnimation::Running:
        if (!visible)
            m_clock.pause();
        break;
    case QAbstractAnimation::Paused:
        if (visible)
            m_clock.resume();
        break;
    }
}

} // namespace tarnel
