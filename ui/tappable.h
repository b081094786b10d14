// Base of the tappable controls: a button for keyboard and assistive technology, a hand
// cursor, and the animated highlight; subclasses only paint.
#pragma once

#include "ui/highlight.h"

#include <QAbstractButton>

#include <functional>

namespace tarnel {

using Action = std::function<void()>;

class Tappable : public QAbstractButton {
    Q_OBJECT
  public:
    // `onTap` empty: the control is disabled.
    Tappable(const QString &accessibleLabel, Action onTap, QWidget *parent);

    qreal highlightStrength() const { return _highlight.strength(); }
    // Shows the hovered (or focused) look at once, for still pictures of the control.
    void showHighlightFor(bool hovered, bool focused);

  protected:
    // Whether a tap may act now (a busy button says no).
    virtual bool acceptsTaps() const { return true; }

    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

  private:
    void refreshHighlight();

    Action _onTap;
    Highlight _highlight;
    bool _hovered = false;
    bool _keyboardFocus = false;
};

} // namespace tarnel
