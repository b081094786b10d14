/*
 * Turns a QAbstractButton into a control driven by one stored action. A click runs the action when
 * acceptsTaps allows it, and having an action is what enables the widget. Hover, press and
 * keyboard focus are tracked so that refreshHighlight can pass them to the Highlight.
 */
#include "ui/kit/tappable.h"

#include <QMouseEvent>

namespace tarnel {

Tappable::Tappable(const QString &accessibleLabel, Action onTap, QWidget *parent)
    : QAbstractButton(parent), m_onTap(std::move(onTap)), m_highlight(this)
{
    setText(accessibleLabel);
    setFocusPolicy(Qt::StrongFocus);
    // Routed through setAction so the enabled state, cursor and highlight are set the same way as
    // for later changes.
    setAction(m_onTap);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap && acceptsTaps())
            m_onTap();
    });
}

void Tappable::setAction(Action onTap)
{
    m_onTap = std::move(onTap);
    setEnabled(bool(m_onTap));
    if (m_onTap)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    refreshHighlight();
}

void Tappable::showHighlightFor(bool hovered, bool focused)
{
    m_highlight.jumpTo(hovered, false, focused);
}

void Tappable::refreshHighlight()
{
    // A disabled or busy control shows no highlight, whatever the pointer or focus does.
    const bool live = isEnabled() && acceptsTaps();
    m_highlight.follow(live && m_hovered, live && isDown(), live && m_keyboardFocus);
}

void Tappable::enterEvent(QEnterEvent *e)
{
    m_hovered = true;
    refreshHighlight();
    QAbstractButton::enterEvent(e);
}

void Tappable::leaveEvent(QEvent *e)
{
    m_hovered = false;
    refreshHighlight();
    QAbstractButton::leaveEvent(e);
}

void Tappable::focusInEvent(QFocusEvent *e)
{
    QAbstractButton::focusInEvent(e);
    // Only keyboard focus is shown; a click gives focus too and should not leave a mark.
    m_keyboardFocus = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    refreshHighlight();
}

void Tappable::focusOutEvent(QFocusEvent *e)
{
    QAbstractButton::focusOutEvent(e);
    m_keyboardFocus = false;
    refreshHighlight();
}

void Tappable::mousePressEvent(QMouseEvent *e)
{
    // The base handler runs first, so isDown already reflects the press when the highlight is
    // refreshed.
    QAbstractButton::mousePressEvent(e);
    refreshHighlight();
}

void Tappable::mouseReleaseEvent(QMouseEvent *e)
{
    QAbstractButton::mouseReleaseEvent(e);
    refreshHighlight();
}

} // namespace tarnel
