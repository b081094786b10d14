/*
 * Draws a row that stands in for a title bar: a left press hands the window move to the
 * WindowManager, a left double click toggles maximisation, and three CaptionButtons forward taps
 * to minimise, toggle maximise and request close. Each button paints its own glyph and tints its
 * background according to the highlight strength it takes from Tappable.
 */
#include "ui/app/caption_strip.h"

#include "ui/app/window_services.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace tarnel {

CaptionStrip::CaptionStrip(WindowManager &windows, QWidget *parent)
    : QWidget(parent), m_windows(windows)
{
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The stretch pushes the buttons to the right edge, in the order minimise, maximise, close.
    row->addStretch(1);
    // The lambdas capture the manager's address, not the strip, so the manager must outlive every
    // button.
    auto *wm = &m_windows;
    row->addWidget(new CaptionButton(
        CaptionButton::Kind::minimize, QStringLiteral("Свернуть"), [wm] { wm->minimize(); }, this));
    row->addWidget(new CaptionButton(
        CaptionButton::Kind::maximize, QStringLiteral("Развернуть"),
        [wm] { wm->toggleMaximized(); }, this));
    row->addWidget(new CaptionButton(
        CaptionButton::Kind::close, QStringLiteral("Закрыть"), [wm] { wm->requestClose(); }, this));
}

void CaptionStrip::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        m_windows.beginMove(e->globalPosition().toPoint());
}

void CaptionStrip::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        m_windows.toggleMaximized();
}

CaptionButton::CaptionButton(Kind kind, const QString &label, Action onTap, QWidget *parent)
    : Tappable(label, std::move(onTap), parent), m_kind(kind)
{
    setFixedSize(CaptionStrip::kButtonWidth, CaptionStrip::kHeight);
    setFocusPolicy(Qt::NoFocus); // the keyboard has its own ways to minimise and close
    setToolTip(label);
}

void CaptionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal strength = highlightStrength();
    if (strength > 0) {
        const QRgb tint = m_kind == Kind::close ? V::rubin : V::tekst;
        // The tint opacity is the highlight strength times four, capped at 1: a strength of 0.1
        // gives 0.4, and 0.25 or more fills the button fully.
        p.fillRect(rect(), withOpacity(tint, std::min<qreal>(1, strength * 4)));
    }
    // Only a highlighted close button draws its glyph in the main text colour, against the close
    // tint; every other case uses the secondary text colour.
    const QColor ink = strength > 0 && m_kind == Kind::close ? QColor::fromRgba(V::tekst)
                                                             : QColor::fromRgba(V::tekst2);
    p.setPen(QPen(ink, 1));
    p.setBrush(Qt::NoBrush);
    const QPointF c = QRectF(rect()).center();
    constexpr qreal h = 5; // half the glyph's side
    switch (m_kind) {
    case Kind::minimize:
        // The half-pixel offset puts the one-pixel line on the centre of a pixel row, so
        // antialiasing keeps it sharp.
        p.drawLine(QPointF(c.x() - h, c.y() + 0.5), QPointF(c.x() + h, c.y() + 0.5));
        break;
    case Kind::maximize:
        // A square whose side is 2·h − 1 = 9, shifted half a pixel so its one-pixel edges stay
        // sharp.
        p.drawRect(QRectF(c.x() - h + 0.5, c.y() - h + 0.5, 2 * h - 1, 2 * h - 1));
        break;
    case Kind::close:
        p.drawLine(QPointF(c.x() - h, c.y() - h), QPointF(c.x() + h, c.y() + h));
        p.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() + h, c.y() - h));
        break;
    }
}

} // namespace tarnel
