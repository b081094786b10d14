/*
 * Draws one node row as a checkable tappable tile and animates its selection look. setRow() stores
 * the row's key and look, chooses between a 200 ms fade and an immediate change, and refreshes the
 * accessible text through describe(). The fade drives m_selectedness, which paintEvent() passes to
 * the static fill and border blends. Taps report the current key and never toggle the check state
 * themselves.
 */
#include "ui/glavnaya/node_tile.h"

#include "ui/glavnaya/glavnaya_texts.h"
#include "ui/kit/theme.h"
#include "ui/paint/flag.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnel {

namespace {

constexpr int kPadX = 16;
constexpr int kPadY = 13;
constexpr int kGap = 12;
constexpr QRgb kSelectedFill = 0x1FE9BC62; // gold at opacity 0.12

TextStyle titleStyle()
{
    return V::text(14.5, std::nullopt, 500);
}

TextStyle subtitleStyle()
{
    return V::text(12.5, QColor::fromRgba(V::tusk));
}

TextStyle pingStyle(const std::optional<int> &ms)
{
    return V::cifra(12.5, QColor::fromRgba(ms ? V::tekst2 : V::rubin));
}

QColor mix(QColor a, QColor b, qreal t)
{
    // Linear per channel with rounding: alpha from 0 to 255 at t = 0.5 gives 127.5, rounded to
    // 128.
    auto ch = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()),
                  ch(a.alpha(), b.alpha()));
}

} // namespace

NodeTile::NodeTile(OnTap onTap, QWidget *parent)
    : Tappable(
          {}, [this, onTap = std::move(onTap)] { onTap(m_key); }, parent)
{
    // Checkable so the check can mirror the selection; nextCheckState() is empty, so only setRow()
    // changes it.
    setCheckable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_fade.setDuration(kFadeMs);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // Each animation step stores the blend factor and repaints.
        m_selectedness = v.toReal();
        update();
    });
}

int NodeTile::heightFor(bool withSubtitle)
{
    const qreal text = titleStyle().lineBox() + (withSubtitle ? subtitleStyle().lineBox() : 0);
    // Both line boxes are summed before rounding up, then 13 of padding is added above and below.
    return int(std::ceil(text)) + 2 * kPadY;
}

QColor NodeTile::fillAt(qreal selectedness)
{
    return mix(QColor::fromRgba(V::steklo), QColor::fromRgba(kSelectedFill), selectedness);
}

QColor NodeTile::borderAt(qreal selectedness)
{
    return mix(QColor::fromRgba(V::kontur), withOpacity(V::zoloto, 0.7), selectedness);
}

QColor NodeTile::dotColor() const
{
    // Active takes precedence over selected.
    if (m_look.active)
        return QColor::fromRgba(V::zelen);
    if (m_look.selected)
        return QColor::fromRgba(V::zoloto);
    return withOpacity(V::tusk, 0.5);
}

void NodeTile::setRow(const QString &key, const NodeTileLook &look, bool ease)
{
    // Easing applies only to the row already shown; a new key, or ease set to false, takes the
    // immediate path.
    const bool sameRow = ease && key == m_key;
    if (sameRow && look == m_look)
        return;
    const qreal target = look.selected ? 1 : 0;
    // Starts from the current value, so a fade reversed midway continues from where it was.
    if (sameRow && look.selected != m_look.selected) {
        m_fade.stop();
        m_fade.setStartValue(m_selectedness);
        m_fade.setEndValue(target);
        m_fade.start();
    } else if (!sameRow) {
        m_fade.stop();
        m_selectedness = target;
    }
    m_key = key;
    m_look = look;
    describe();
    update();
}

// A button named by the title, checked when selected; the subtitle, flag and ping describe it.
void NodeTile::describe()
{
    setText(m_look.title);
    setChecked(m_look.selected);
    QStringList details;
    if (!m_look.subtitle.isEmpty())
        details << m_look.subtitle;
    if (auto country = flagCountryName(m_look.country))
        details << *country;
    if (m_look.measured)
        details << pingText(m_look.ping);
    setAccessibleDescription(details.join(QStringLiteral(", ")));
}

void NodeTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    paintBorderedShape(p, r, kRadius, fillAt(m_selectedness), borderAt(m_selectedness));
    // Hover or focus lays a V::zoloto wash over the tile, its opacity equal to
    // highlightStrength().
    if (highlightStrength() > 0) {
        QPainterPath shape;
        shape.addRoundedRect(r, kRadius, kRadius);
        p.fillPath(shape, withOpacity(V::zoloto, highlightStrength()));
    }
    const qreal cy = r.height() / 2;
    qreal x = kPadX;
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor());
    p.drawEllipse(QRectF(x, cy - kDot / 2.0, kDot, kDot));
    x += kDot + kGap;

    // Layout runs left to right: the dot, then the flag only when a size is known for the country.
    const QSizeF flag = flagSize(m_look.country, kFlagWidth);
    if (!flag.isEmpty()) {
        p.save();
        p.translate(x, cy - flag.height() / 2);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), flag), 3, 3);
        p.setClipPath(clip);
        paintFlag(p, *m_look.country, flag);
        p.restore();
        x += flag.width() + kGap;
    }

    // The ping is placed against the right padding first; the title gets the width that remains,
    // never below 0.
    qreal right = r.width() - kPadX;
    if (m_look.measured) {
        const TextStyle style = pingStyle(m_look.ping);
        const QString ping = pingText(m_look.ping);
        const qreal w = std::ceil(style.width(ping));
        style.drawLine(p, QRectF(right - w, 0, w, r.height()), ping, Qt::AlignRight);
        right -= w + kGap;
    }

    const TextStyle title = titleStyle();
    const TextStyle subtitle = subtitleStyle();
    const bool withSubtitle = !m_look.subtitle.isEmpty();
    const qreal block = title.lineBox() + (withSubtitle ? subtitle.lineBox() : 0);
    // Title and subtitle are centred vertically as one block.
    const qreal top = (r.height() - block) / 2;
    const qreal width = std::max<qreal>(0, right - x);
    title.drawLine(p, QRectF(x, top, width, title.lineBox()), m_look.title, Qt::AlignLeft);
    if (withSubtitle)
        subtitle.drawLine(p, QRectF(x, top + title.lineBox(), width, subtitle.lineBox()),
                          m_look.subtitle, Qt::AlignLeft);
}

} // namespace tarnel
