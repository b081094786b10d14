/*
 * Builds the pages' shared widgets: a glass panel that wraps one child in a padded layout and
 * paints a bordered surface behind it, a two-line heading, a settings row and a radio-like option.
 * The row and the option derive from Tappable, which runs their action and supplies
 * highlightStrength(). An option stores no selection: it finds its nearest VariantGroup ancestor
 * and compares values. A tap only reports through the group's callback, so the mark moves once the
 * owner calls setSelected.
 */
#include "ui/kit/controls.h"

#include "ui/kit/theme.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

constexpr qreal kRowRadius = 8;

} // namespace

// ---- Steklo

Steklo::Steklo(QWidget *child, QMargins padding, std::optional<QColor> borderColor, QWidget *parent)
    : QWidget(parent), m_border(borderColor.value_or(QColor::fromRgba(V::kontur)))
{
    auto *layout = new QVBoxLayout(this);
    // Padding becomes the layout margins, so the child sits inside the border; a null child leaves
    // an empty panel.
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

void Steklo::setBorderColor(QColor color)
{
    if (color == m_border)
        return;
    m_border = color;
    update();
}

void Steklo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBorderedShape(p, QRectF(rect()), kRadius, QColor::fromRgba(V::steklo), m_border);
}

// ---- Razdel

Razdel::Razdel(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent), m_title(title), m_subtitle(subtitle)
{
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize Razdel::sizeHint() const
{
    const TextStyle t = V::text(15, QColor::fromRgba(V::zoloto), 600);
    const TextStyle s = V::text(13, QColor::fromRgba(V::tusk));
    // Width is the wider of the two lines; height adds the subtitle's line box only when there is
    // a subtitle, matching what paintEvent draws.
    return {int(std::ceil(std::max(t.width(m_title), s.width(m_subtitle)))),
            int(std::ceil(t.lineBox() + (m_subtitle.isEmpty() ? 0 : s.lineBox())))};
}

void Razdel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TextStyle t = V::text(15, QColor::fromRgba(V::zoloto), 600);
    const TextStyle s = V::text(13, QColor::fromRgba(V::tusk));
    t.drawLine(p, QRectF(0, 0, width(), t.lineBox()), m_title, Qt::AlignLeft);
    if (!m_subtitle.isEmpty())
        s.drawLine(p, QRectF(0, t.lineBox(), width(), s.lineBox()), m_subtitle, Qt::AlignLeft);
}

// ---- Stroka

namespace {
TextStyle strokaLabel()
{
    return V::text(13.5, QColor::fromRgba(V::tekst2));
}
TextStyle strokaValue(bool mono, bool tappable)
{
    const QColor c = QColor::fromRgba(tappable ? V::zoloto : V::tekst2);
    return mono ? V::cifra(12.5, c) : V::text(13.5, c);
}
constexpr qreal kLabelGap = 16;
} // namespace

// m_tappable records the enabled state Tappable has after its constructor, before setEnabled(true)
// below overrides it, and it picks the gold value colour and the focus policy.
Stroka::Stroka(const QString &label, const QString &value, bool mono,
               std::optional<QString> tooltip, Action onTap, QWidget *parent)
    : Tappable(label, std::move(onTap), parent), m_label(label), m_value(value), m_mono(mono),
      m_tappable(isEnabled()), m_tooltip(std::move(tooltip))
{
    // A row without an action still reads normally; it only does nothing when tapped.
    setEnabled(true);
    if (!m_tappable)
        setFocusPolicy(Qt::NoFocus);
    setAccessibleDescription(value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Stroka::setValue(const QString &value)
{
    if (value == m_value)
        return;
    m_value = value;
    setAccessibleDescription(value);
    updateGeometry();
    update();
}

void Stroka::setOnTap(Action onTap)
{
    m_tappable = bool(onTap);
    setAction(std::move(onTap));
    setEnabled(true);
    // Focus follows the action: a row that gains a tap joins the tab order, and one that loses it
    // leaves.
    setFocusPolicy(m_tappable ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

QRectF Stroka::labelRect() const
{
    const qreal w = std::ceil(strokaLabel().width(m_label));
    return {qreal(kInset), 0, w, qreal(height())};
}

QRectF Stroka::valueRect() const
{
    // The value takes what is left after the label and a 16 px gap, clamped at zero; at width 300
    // with a 60.2 px label, the label ends at 71, the value starts at 87 and is 203 px wide.
    const qreal left = labelRect().right() + kLabelGap;
    return {left, 0, std::max<qreal>(0, width() - kInset - left), qreal(height())};
}

QString Stroka::shownValue() const
{
    // Elided at the right to the width valueRect gives at this moment, so the result changes with
    // resizes.
    return QFontMetricsF(strokaValue(m_mono, m_tappable).font)
        .elidedText(m_value, Qt::ElideRight, valueRect().width());
}

QSize Stroka::sizeHint() const
{
    const qreal w = kInset * 2 + std::ceil(strokaLabel().width(m_label)) + kLabelGap +
                    std::ceil(strokaValue(m_mono, m_tappable).width(m_value));
    return {int(w), kHeight};
}

QSize Stroka::minimumSizeHint() const
{
    // The minimum leaves out the value, letting the row shrink until only the label and the gap
    // remain.
    return {int(kInset * 2 + std::ceil(strokaLabel().width(m_label)) + kLabelGap), kHeight};
}

bool Stroka::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        // A tooltip shows only over the value, and passing its rect makes Qt hide it once the
        // pointer leaves that area; both branches consume the event.
        if (m_tooltip && valueRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), *m_tooltip, this, valueRect().toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return Tappable::event(e);
}

void Stroka::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_tappable && highlightStrength() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(V::zoloto, highlightStrength()));
        p.drawRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
    }
    strokaLabel().drawLine(p, labelRect(), m_label, Qt::AlignLeft);
    strokaValue(m_mono, m_tappable).drawLine(p, valueRect(), m_value, Qt::AlignRight);
}

// ---- VariantGroup and Variant

VariantGroup::VariantGroup(std::optional<ConnectMode> selected, OnChanged onChanged,
                           QWidget *parent)
    : QWidget(parent), m_selected(selected), m_onChanged(std::move(onChanged))
{
}

void VariantGroup::setSelected(std::optional<ConnectMode> selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    // findChildren searches all descendants, so options nested in inner layouts or panels are
    // reached too.
    for (Variant *v : findChildren<Variant *>()) {
        v->syncSelected();
        v->update();
    }
}

void VariantGroup::choose(ConnectMode mode) const
{
    // Only reports the choice; m_selected stays as it is until setSelected is called.
    if (m_onChanged)
        m_onChanged(mode);
}

namespace {
TextStyle variantTitle()
{
    return V::text(14.5, std::nullopt, 500);
}
TextStyle variantSubtitle()
{
    return V::text(13, QColor::fromRgba(V::tekst2));
}
constexpr qreal kMarkSize = 20;
constexpr qreal kMarkColumn = 44;
constexpr qreal kVariantPad = 10;
} // namespace

Variant::Variant(ConnectMode value, const QString &title, const QString &subtitle, QWidget *parent)
    : Tappable(
          title,
          [this] {
              // The group is looked up at tap time, so an option without a VariantGroup ancestor
              // ignores taps.
              if (const VariantGroup *g = group())
                  g->choose(m_value);
          },
          parent),
      m_value(value), m_title(title), m_subtitle(subtitle)
{
    setAccessibleDescription(subtitle);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Checkable and exclusive among its siblings: assistive technology reads a radio button.
    setCheckable(true);
    setAutoExclusive(true);
}

void Variant::syncSelected()
{
    setChecked(isSelected());
}

void Variant::showEvent(QShowEvent *e)
{
    Tappable::showEvent(e);
    syncSelected(); // it may have joined its group after it was made
}

const VariantGroup *Variant::group() const
{
    // Walks up the parents and returns the nearest VariantGroup, or null when there is none.
    for (const QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *g = qobject_cast<const VariantGroup *>(w))
            return g;
    return nullptr;
}

bool Variant::isSelected() const
{
    const VariantGroup *g = group();
    return g && g->selected() == m_value;
}

QRectF Variant::subtitleRect(qreal width) const
{
    // Text starts after the 44 px mark column and stops 10 px from the right; at width 360 that
    // leaves 306 px for wrapping.
    const qreal textWidth = width - kMarkColumn - kVariantPad;
    const qreal top = kVariantPad + variantTitle().lineBox();
    return {kMarkColumn, top, textWidth, variantSubtitle().wrappedHeight(m_subtitle, textWidth)};
}

int Variant::heightForWidth(int width) const
{
    // The subtitle's bottom plus the bottom padding, so the height grows when a narrower width
    // wraps the subtitle onto more lines.
    return int(std::ceil(subtitleRect(width).bottom() + kVariantPad));
}

QSize Variant::sizeHint() const
{
    return {360, heightForWidth(360)};
}

void Variant::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (highlightStrength() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(V::zoloto, highlightStrength()));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    const bool selected = isSelected();
    const QRectF titleBox(kMarkColumn, kVariantPad, width() - kMarkColumn - kVariantPad,
                          variantTitle().lineBox());
    // Works out to x = 24: 12 to centre the 20 px mark in the 44 px column, plus 10, nudged 2
    // right; y follows the title line.
    const QPointF markCentre((kMarkColumn - kMarkSize) / 2 + kMarkSize / 2 + 2,
                             titleBox.center().y());
    const QColor markColor = selected ? QColor::fromRgba(V::zoloto) : QColor::fromRgba(V::tekst2);
    p.setPen(QPen(markColor, 2));
    p.setBrush(Qt::NoBrush);
    // Radius 9 with a 2 px pen puts the ring's outer edge at 10, half the mark's size.
    p.drawEllipse(markCentre, kMarkSize / 2 - 1, kMarkSize / 2 - 1);
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(markColor);
        p.drawEllipse(markCentre, 5, 5);
    }
    variantTitle().drawLine(p, titleBox, m_title, Qt::AlignLeft);
    variantSubtitle().drawWrapped(p, subtitleRect(width()), m_subtitle);
}

} // namespace tarnel
