// Base of the tappable controls: a button for keyboard and assistive technology, a hand
// cursor, and the animated highlight; subclasses only paint.
#pragma once

#include "ui/kit/highlight.h"

#include <QAbstractButton>

#include <functional>

namespace tarnel {

using Action = std::function<void()>;

class Tappable : public QAbstractButton {
    Q_OBJECT
  public:
    // `onTap` empty: the control is disabled.
    Tappable(const QString &accessibleLabel, Action onTap, QWidget *parent);

    // A new action; an empty one disables the control, as at construction.
    void setAction(Action onTap);
    bool hasAction() const { return bool(m_onTap); }

    qreal highlightStrength() const { return m_highlight.strength(); }
    // Shows the hovered (or focused) look at once, for still pictures of the control.
    void showHighlightFor(bool hovered, bool focused);

  protected:
    // Whether a tap may act now (a busy button says no).
    virtual bool acceptsTaps() const { return true; }
    // Focus that came from the keyboard, which controls mark; a click's focus is not shown.
    bool hasKeyboardFocus() const { return m_keyboardFocus; }

    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

  private:
    void refreshHighlight();

    Action m_onTap;
    Highlight m_highlight;
    bool m_hovered = false;
    bool m_keyboardFocus = false;
};

} // namespace tarnel
