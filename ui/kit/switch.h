// An on/off switch row: its label on the left and the switch at the right end; a tap anywhere
// on the row asks for the other state.
#pragma once

#include "ui/kit/tappable.h"

#include <QVariantAnimation>

namespace tarnel {

// The switch shows only the state it is given (`setOn`): the screen decides what a request
// leads to, so a change the system refuses never flickers on and off again.
class Switch : public Tappable {
    Q_OBJECT
  public:
    using OnToggle = std::function<void(bool wanted)>;

    static constexpr int kDurationMs = 200;
    static constexpr qreal kTrackWidth = 44;
    static constexpr qreal kTrackHeight = 24;
    static constexpr int kHeight = 36;
    static constexpr qreal kDisabledOpacity = 0.38;

    // `onToggle` empty: the switch is disabled.
    Switch(const QString &label, bool on, OnToggle onToggle, QWidget *parent = nullptr);

    bool isOn() const { return isChecked(); }
    // Moves the knob to `on`, over 200 ms unless the system asks for fewer animations.
    void setOn(bool on);
    // A new request handler; an empty one disables the switch, as at construction.
    void setOnToggle(OnToggle onToggle);
    // How far the knob is towards "on" as drawn now, 0 to 1.
    qreal knob() const { return m_knob; }
    QRectF trackRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void nextCheckState() override {} // the screen sets the state through setOn
    void paintEvent(QPaintEvent *) override;

  private:
    static Action request(Switch *self, bool enabled);

    QString m_label;
    OnToggle m_onToggle;
    QVariantAnimation m_anim;
    qreal m_knob;
    bool m_reduceMotion;
};

} // namespace tarnel
