/*
 * Eases a control's highlight strength towards the level its pointer and focus state asks for,
 * repainting the owner on each animation step.
 */
#include "ui/kit/highlight.h"

#include <QWidget>

namespace tarnel {

Highlight::Highlight(QWidget *owner) : QObject(owner), m_owner(owner)
{
    m_anim.setDuration(kDurationMs);
    m_anim.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_strength = v.toReal();
        m_owner->update();
    });
}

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
    // Adding 1 lets a target of 0 still compare fuzzily; an idle animation already at its target
    // is left alone.
    if (qFuzzyCompare(1 + to, 1 + m_strength) && m_anim.state() != QAbstractAnimation::Running)
        return;
    m_anim.stop();
    // Starting from the current strength lets a change mid-transition continue smoothly instead of
    // jumping.
    m_anim.setStartValue(m_strength);
    m_anim.setEndValue(to);
    m_anim.start();
}

void Highlight::jumpTo(bool hovered, bool pressed, bool focused)
{
    m_anim.stop();
    m_strength = target(hovered, pressed, focused);
    m_owner->update();
}

} // namespace tarnel
