// The tap/hover/focus highlight shared by the tappable controls: its strength follows the
// pointer and focus, and every change of it eases over 200 ms.
#pragma once

#include <QObject>
#include <QVariantAnimation>

class QWidget;

namespace tarnel {

class Highlight : public QObject {
    Q_OBJECT
  public:
    static constexpr int kDurationMs = 200;

    explicit Highlight(QWidget *owner);

    // Opacity of the accent drawn over the control, animated towards what its state asks.
    qreal strength() const { return m_strength; }
    // Call from the owner's event handlers after the state changed.
    void follow(bool hovered, bool pressed, bool focused);
    // Reached value, for painting a state without its transition (gallery, tests).
    void jumpTo(bool hovered, bool pressed, bool focused);

    static qreal target(bool hovered, bool pressed, bool focused);

  private:
    QWidget *m_owner;
    QVariantAnimation m_anim;
    qreal m_strength = 0;
};

} // namespace tarnel
