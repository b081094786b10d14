/*
 * Draws a switch row: the label on the left, within the space before a pill-shaped track, and a
 * knob whose position, size and colours all follow m_knob, from 0 (off) to 1 (on). A tap does not
 * change the state. Instead it calls the toggle handler with the opposite state, and only setOn
 * moves the knob, animated through m_anim unless motion is reduced or the widget is hidden. The
 * hover or focus halo takes its strength from the Tappable highlight.
 */
#include "ui/kit/switch.h"

#include "ui/kit/motion.h"
#include "ui/kit/theme.h"

#include <QPainter>

#include <cmath>

namespace tarnel {

namespace {

constexpr qreal kEdge = 4;      // room right of the track for the focus ring
constexpr qreal kLabelGap = 16; // between the label and the track
constexpr qreal kThumbOff = 14; // knob diameters
constexpr qreal kThumbOn = 18;
constexpr qreal kHalo = 17; // radius of the hover and focus halo around the knob
constexpr qreal kBorder = 1.5;

TextStyle labelStyle()
{
    return V::text(14.5, std::nullopt, 500);
}

QColor mix(QColor from, QColor to, qreal t)
{
    // Linear blend per channel, rounded: halfway between 0 and 255 gives 128.
    auto ch = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(ch(from.red(), to.red()), ch(from.green(), to.green()),
                  ch(from.blue(), to.blue()), ch(from.alpha(), to.alpha()));
}

} // namespace

Action Switch::request(Switch *self, bool enabled)
{
    // An empty action makes Tappable disable the row.
    if (!enabled)
        return {};
    // isOn is read when the tap happens, so the request is always the opposite of the state
    // currently shown.
    return [self] { self->m_onToggle(!self->isOn()); };
}

Switch::Switch(const QString &label, bool on, OnToggle onToggle, QWidget *parent)
    : Tappable(label, request(this, bool(onToggle)), parent), m_label(label),
      m_onToggle(std::move(onToggle)), m_knob(on ? 1 : 0), m_reduceMotion(platformReducesMotion())
{
    // Checkable before anything asks for its accessible interface: it is read as a switch
    // with its state.
    setCheckable(true);
    // The checked state is the switch's only record of on and off; isOn reads it back.
    setChecked(on);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_anim.setDuration(kDurationMs);
    m_anim.setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the knob position and repaints.
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_knob = v.toReal();
        update();
    });
}

void Switch::setOn(bool on)
{
    if (on == isOn())
        return;
    setChecked(on);
    // Stopping first lets a reversal part-way through start from where the knob is drawn now, not
    // from an end position.
    m_anim.stop();
    // When the widget is hidden or the system reduces motion, the knob jumps straight to its end
    // position.
    if (m_reduceMotion || !isVisible()) {
        m_knob = on ? 1 : 0;
        update();
        return;
    }
    m_anim.setStartValue(m_knob);
    m_anim.setEndValue(on ? 1.0 : 0.0);
    m_anim.start();
}

void Switch::setOnToggle(OnToggle onToggle)
{
    m_onToggle = std::move(onToggle);
    // Replacing the action also enables or disables the row.
    setAction(request(this, bool(m_onToggle)));
    update();
}

QRectF Switch::trackRect() const
{
    // Right-aligned and vertically centred: a 300x36 row puts the track at x 252 to 296 and y 6 to
    // 30.
    return {width() - kEdge - kTrackWidth, (height() - kTrackHeight) / 2, kTrackWidth,
            kTrackHeight};
}

QSize Switch::sizeHint() const
{
    return {int(std::ceil(labelStyle().width(m_label) + kLabelGap + kTrackWidth + kEdge)), kHeight};
}

QSize Switch::minimumSizeHint() const
{
    // Leaves 60 px for the label, which drawLine elides to whatever width remains.
    return {int(kTrackWidth + kEdge + kLabelGap + 60), kHeight};
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    if (!enabled)
        p.setOpacity(kDisabledOpacity);
    const QRectF track = trackRect();
    labelStyle().drawLine(p, QRectF(0, 0, track.left() - kLabelGap, height()), m_label,
                          Qt::AlignLeft);

    const qreal t = m_knob;
    // The knob grows with t: 14 when off, 16 halfway, 18 when on.
    const qreal thumb = kThumbOff + (kThumbOn - kThumbOff) * t;
    // Travel is 44 - 24 = 20, so the knob centre runs from 12 to 32 past the track's left edge.
    const qreal travel = track.width() - track.height();
    const QPointF centre(track.left() + track.height() / 2 + travel * t, track.center().y());
    if (enabled && highlightStrength() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(V::zoloto, highlightStrength()));
        p.drawEllipse(centre, kHalo, kHalo);
    }
    const QColor zoloto = QColor::fromRgba(V::zoloto);
    const qreal radius = track.height() / 2;
    // Border and fill blend from the off colours towards gold as t rises.
    p.setPen(QPen(mix(QColor::fromRgba(V::tusk), zoloto, t), kBorder));
    p.setBrush(mix(QColor(255, 255, 255, 0x12), zoloto, t));
    // Inset by half the pen width so the stroke stays inside the track's bounds.
    const QRectF inner = track.adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2);
    p.drawRoundedRect(inner, radius - kBorder / 2, radius - kBorder / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(mix(QColor::fromRgba(V::tekst2), QColor::fromRgba(V::fon), t));
    p.drawEllipse(centre, thumb / 2, thumb / 2);

    if (enabled && hasKeyboardFocus()) {
        // The ring sticks out 3 px beyond the track; kEdge keeps room for it on the right.
        const QRectF ring = track.adjusted(-3, -3, 3, 3);
        p.setPen(QPen(zoloto, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

} // namespace tarnel
