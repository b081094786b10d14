/*
 * Tappable is a QAbstractButton that runs an Action on click and feeds a Highlight with hover,
 * press and keyboard-focus state. Each event override calls the base handler and then
 * refreshHighlight, so the highlight reads isDown and the focus state after Qt has updated them.
 * An empty Action disables the control. acceptsTaps lets a subclass refuse taps while staying
 * enabled, which also mutes the highlight.
 */
#include "ui/tappable.h"

#include <QMouseEvent>

namespace tarnel {

Tappable::Tappable(const QString &accessibleLabel, Action onTap, QWidget *parent)
    : QAbstractButton(parent), _onTap(std::move(onTap)), _highlight(this)
{
    setText(accessibleLabel);
    setFocusPolicy(Qt::StrongFocus);
    // An empty std::function converts to false, so the control is disabled and gets no hand
    // cursor.
    setEnabled(bool(_onTap));
    if (_onTap)
        setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // acceptsTaps is asked at click time, so a subclass that is busy drops the tap without
        // being disabled.
        if (_onTap && acceptsTaps())
            _onTap();
    });
}

void Tappable::showHighlightFor(bool hovered, bool focused)
{
    // _hovered and _keyboardFocus are left alone, so the next event's refreshHighlight replaces
    // this look.
    _highlight.jumpTo(hovered, false, focused);
}

void Tappable::refreshHighlight()
{
    // A control that is disabled or refusing taps passes false for hover, press and focus alike.
    const bool live = isEnabled() && acceptsTaps();
    _highlight.follow(live && _hovered, live && isDown(), live && _keyboardFocus);
}

void Tappable::enterEvent(QEnterEvent *e)
{
    _hovered = true;
    refreshHighlight();
    QAbstractButton::enterEvent(e);
}

void Tappable::leaveEvent(QEvent *e)
{
    _hovered = false;
    refreshHighlight();
    QAbstractButton::leaveEvent(e);
}

void Tappable::focusInEvent(QFocusEvent *e)
{
    // The base handler runs first, then the reason is read.
    QAbstractButton::focusInEvent(e);
    // Only keyboard focus is shown; a click gives focus too and should not leave a mark.
    _keyboardFocus = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    refreshHighlight();
}

void Tappable::focusOutEvent(QFocusEvent *e)
{
    QAbstractButton::focusOutEvent(e);
    _keyboardFocus = false;
    refreshHighlight();
}

void Tappable::mousePressEvent(QMouseEvent *e)
{
    // After the base handler isDown is true, so the pressed look shows at once; on release it
    // turns false again.
    QAbstractButton::mousePressEvent(e);
    refreshHighlight();
}

void Tappable::mouseReleaseEvent(QMouseEvent *e)
{
    QAbstractButton::mouseReleaseEvent(e);
    refreshHighlight();
}

} // namespace tarnel
