/*
 * Paints the shared buttons by hand. Each class keeps its label, hands its action to Tappable, and
 * in paintEvent draws a pill or rounded shape, an overlay scaled by highlightStrength(), and the
 * label in a theme text style. setLabel changes the text, the size hint and the painting together.
 * RubinButton adds a busy state that blocks taps, fades the button and shows a Spinner in place of
 * the label; the spinner's animation runs only while the button is both shown and busy.
 */
#include "ui/kit/buttons.h"

#include "ui/kit/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnel {

namespace {

QPainterPath pill(const QRectF &r)
{
    QPainterPath path;
    // Half the height as corner radius turns the rectangle into a pill with round ends; 50 px high
    // gives 25 px corners.
    const qreal radius = r.height() / 2;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// The usual greyed look of a disabled control.
constexpr qreal kDisabledTextOpacity = 0.38;
constexpr qreal kDisabledBorderOpacity = 0.12;

} // namespace

Spinner::Spinner(QWidget *owner) : QObject(owner), m_owner(owner)
{
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(1000);
    // One turn a second, looping until stopped (-1 means without end), and each new angle repaints
    // the owner.
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, owner, qOverload<>(&QWidget::update));
}

void Spinner::setRunning(bool running)
{
    // A running animation is left alone, so repeated calls do not snap the arc back to 0°.
    if (running && m_turn.state() != QAbstractAnimation::Running)
        m_turn.start();
    else if (!running)
        m_turn.stop();
}

void Spinner::paint(QPainter &p, const QRectF &box, QColor color, qreal strokeWidth) const
{
    // Before the first start the animation has no current value, so the arc is drawn at 0°.
    const qreal angle = m_turn.currentValue().isValid() ? m_turn.currentValue().toReal() : 0.0;
    // Inset by half the stroke so the pen stays inside box; an 18 px box with stroke 2 gives a 16
    // px ring.
    const QRectF ring =
        box.adjusted(strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2, -strokeWidth / 2);
    p.save();
    QPen pen(color, strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt's angles run counter-clockwise in 1/16 degree; the arc turns clockwise.
    p.drawArc(ring, int(-angle * 16), 270 * 16);
    p.restore();
}

RubinButton::RubinButton(const QString &label, Action onTap, bool busy, QWidget *parent)
    : Tappable(label, std::move(onTap), parent), m_label(label), m_busy(busy), m_spinner(this)
{
    setEnabled(true); // a missing action leaves a button that simply does nothing
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_busy)
        setAccessibleDescription(QStringLiteral("Подождите"));
}

void RubinButton::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    setText(label);
    updateGeometry();
    update();
}

void RubinButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    setAccessibleDescription(busy ? QStringLiteral("Подождите") : QString());
    // The spinner runs only when the button is visible; showEvent starts it later for a button
    // made busy while hidden.
    m_spinner.setRunning(busy && isVisible());
    update();
}

QSize RubinButton::sizeHint() const
{
    // Label width plus 24 px on each side, rounded up; a label 100.3 px wide gives 149 × 50.
    return {int(std::ceil(V::text(15, {}, 600).width(m_label))) + 48, kHeight};
}

void RubinButton::showEvent(QShowEvent *e)
{
    Tappable::showEvent(e);
    m_spinner.setRunning(m_busy);
}

void RubinButton::hideEvent(QHideEvent *e)
{
    Tappable::hideEvent(e);
    m_spinner.setRunning(false);
}

void RubinButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_busy ? kBusyOpacity : 1.0);
    const QRectF r = rect();
    const QPainterPath shape = pill(r);
    QLinearGradient fill(r.topLeft(), r.topRight());
    fill.setColorAt(0, QColor::fromRgba(0xFFFF5B73));
    fill.setColorAt(0.5, QColor::fromRgba(0xFFD8243F));
    fill.setColorAt(1, QColor::fromRgba(0xFF9E1228));
    p.fillPath(shape, fill);
    // The highlight is the text colour laid over the gradient at 1.6 times its strength, so a
    // hover of about 0.078 shows at about 0.125.
    if (highlightStrength() > 0)
        p.fillPath(shape, withOpacity(V::tekst, highlightStrength() * 1.6));
    const QColor ivory = QColor::fromRgba(V::tekst);
    if (m_busy) {
        // An 18 px square centred on the button holds the spinner in place of the label.
        const QRectF box(r.center().x() - 9, r.center().y() - 9, 18, 18);
        m_spinner.paint(p, box, ivory, 2);
    } else {
        // The label may come close to the rounded ends: narrow buttons (118 px) hold a word.
        constexpr qreal kInset = 12;
        V::text(15, ivory, 600)
            .drawLine(p, r.adjusted(kInset, 0, -kInset, 0), m_label, Qt::AlignHCenter);
    }
}

KonturButton::KonturButton(const QString &label, Action onPressed, QColor accent, QWidget *parent)
    : Tappable(label, std::move(onPressed), parent), m_label(label), m_accent(accent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void KonturButton::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    setText(label);
    updateGeometry();
    update();
}

QSize KonturButton::sizeHint() const
{
    // The label keeps clear of the rounded ends (half the height each) with room to spare.
    return {int(std::ceil(V::text(14, {}, 500).width(m_label))) + kHeight + 16, kHeight};
}

void KonturButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Shrinking by half a pixel puts the 1 px outline on pixel centres, so it is not blurred
    // across two rows.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = isEnabled();
    const QRgb accent = m_accent.rgba();
    // Disabled text and border use the text colour at fixed low opacities instead of the accent.
    const QColor textColor = enabled ? m_accent : withOpacity(V::tekst, kDisabledTextOpacity);
    const QColor border =
        enabled ? withOpacity(accent, 0.45) : withOpacity(V::tekst, kDisabledBorderOpacity);
    if (enabled && highlightStrength() > 0)
        p.fillPath(pill(r), withOpacity(accent, highlightStrength()));
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(pill(r));
    // Text is inset by half the height on each side, the same margin that sizeHint reserves.
    V::text(14, textColor, 500)
        .drawLine(p, r.adjusted(r.height() / 2, 0, -r.height() / 2, 0), m_label, Qt::AlignHCenter);
}

TextButton::TextButton(const QString &label, Action onPressed, QColor color, QWidget *parent)
    : Tappable(label, std::move(onPressed), parent), m_label(label), m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextButton::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    setText(label);
    updateGeometry();
    update();
}

QSize TextButton::sizeHint() const
{
    // The extra 24 px matches the 12 px inset on each side in paintEvent; the height is fixed at
    // 36.
    return {int(std::ceil(V::text(14, {}, 500).width(m_label))) + 24, 36};
}

void TextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // The highlight is a rounded block in the button's own colour, shown only while enabled.
    if (isEnabled() && highlightStrength() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(m_color.rgba(), highlightStrength()));
        p.drawRoundedRect(r, 10, 10);
    }
    const QColor c = isEnabled() ? m_color : withOpacity(V::tekst, kDisabledTextOpacity);
    V::text(14, c, 500).drawLine(p, r.adjusted(12, 0, -12, 0), m_label, Qt::AlignHCenter);
}

} // namespace tarnel
