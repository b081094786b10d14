/*
 * Animates a highlight strength between hover, focus and press levels for its owner widget, easing
 * from the current value to the new target and repainting the owner on every step. follow animates
 * toward the target; jumpTo sets it at once.
 */
#include "ui/highlight.h"

#include <QWidget>

namespace tarnel {

Highlight::Highlight(QWidget *owner) : QObject(owner), _owner(owner)
{
    _anim.setDuration(kDurationMs);
    _anim.setEasingCurve(QEasingCurve::OutCubic);
    // Each step stores the value and schedules a repaint of the owner.
    connect(&_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _strength = v.toReal();
        _owner->update();
    });
}

// Press outranks focus, focus outranks hover, and none gives 0.
qreal Highlight::target(bool hovered, bool pressed, bool focused)
{
    // The theme's hover (0x14) and focus (0x33) highlights; a press shows a little more.
    if (pressed)
        return 0x3D / 255.0;
    if (focused)
        return 0x33 / 255.0;
    return hovered ? 0x14 / 255.0 : 0.0;
}

void Highlight::follow(bool hovered, bool pressed, bool focused)
{
    const qreal to = target(hovered, pressed, focused);
    // Adding 1 makes qFuzzyCompare usable at 0. Nothing happens only when the value is already at
    // the target and no animation is running.
    if (qFuzzyCompare(1 + to, 1 + _strength) && _anim.state() != QAbstractAnimation::Running)
        return;
    _anim.stop();
    // Starting from the current strength keeps a redirected animation from jumping.
    _anim.setStartValue(_strength);
    _anim.setEndValue(to);
    _anim.start();
}

void Highlight::jumpTo(bool hovered, bool pressed, bool focused)
{
    _anim.stop();
    _strength = target(hovered, pressed, focused);
    _owner->update();
}

} // namespace tarnel
