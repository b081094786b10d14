// The large round connect button: a disc with a power glyph, circled by a tilted orbit on
// which a comet travels at a speed and in colours that show the link's state.
#pragma once

#include "core/types.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>

class QPainter;

namespace tarnel {

// What one frame of the button shows.
struct OrbitLook {
    LinkState link = LinkState::off;
    double phase = 0;
    bool hovered = false;
    bool operator==(const OrbitLook &) const = default;
};

// The comet's revolutions per clock period (12 s) for a link state.
double orbitSpeed(LinkState link);

// "Подключить", "Отключить" or "Отменить подключение".
QString orbitSemanticLabel(LinkState link);

// Point of the orbit at fraction `t` of a revolution, for a button of side `side`.
QPointF orbitPoint(double t, QPointF centre, qreal side);

// Draws the button into the square (0, 0, side, side).
void paintOrbitButton(QPainter &p, qreal side, const OrbitLook &look);

// The comet's position, advanced by the animation clock's ticks.
struct OrbitMotion {
    double phase = 0;
    double lastTick = 0;
    // `clockValue` in [0, 1); a value below the last one means the clock started over.
    void tick(double clockValue, LinkState link);
};

// The phase shown while the platform asks for no animations.
inline constexpr double kStillPhase = 0.12;

class OrbitButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kClockPeriodMs = 12000;

    OrbitButton(LinkState link, std::function<void()> onTap, int size, QWidget *parent = nullptr);

    LinkState link() const { return m_link; }
    // A new state keeps the phase and the hover: the comet goes on from where it was, only
    // its speed, tail and colours change.
    void setLink(LinkState link);
    // Side of the square; the page changes it with the space it has.
    void setSide(int size);

    // The look handed to the painter: phase 0.12 when animations are reduced.
    OrbitLook look() const;
    double phase() const { return m_motion.phase; }
    bool reducesMotion() const { return m_reduceMotion; }
    const QVariantAnimation &clock() const { return m_clock; }
    // The focus mark shows only for focus that came from the keyboard.
    bool showsFocusMark() const { return m_keyboardFocus; }

    // One tick of the clock at `value`; the clock calls this, and so may a driver.
    void tickClock(double value);
    // Shows the hovered look without a pointer, for still pictures of the button.
    void setHoveredForPicture(bool hovered);

  protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void setHovered(bool hovered);
    void refresh();
    void updateClock();

    LinkState m_link;
    std::function<void()> m_onTap;
    OrbitMotion m_motion;
    bool m_hovered = false;
    bool m_keyboardFocus = false;
    bool m_reduceMotion;
    bool m_mapped = false; // shown by the window system (a minimised window's widgets are not)
    OrbitLook m_shown;
    // Everything but the comet depends only on these; it is kept as two layers, the one
    // behind the back half of the comet and the one between the two halves.
    struct LayerKey {
        LinkState link = LinkState::off;
        bool hovered = false;
        bool focused = false;
        qreal side = 0;
        qreal dpr = 0;
        bool operator==(const LayerKey &) const = default;
    };
    LayerKey layerKey() const;
    LayerKey m_layerKey;
    QPixmap m_back;
    QPixmap m_front;
    QVariantAnimation m_clock;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace tarnel
