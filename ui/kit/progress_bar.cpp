/*
 * A fixed-height bar that paints a rounded track and, over it, a rounded fill spanning the stored
 * fraction of the widget's width; both setters repaint only when the value actually changes.
 */
#include "ui/kit/progress_bar.h"

#include <QPainter>

#include <algorithm>

namespace tarnel {

ProgressBar::ProgressBar(QColor fill, QWidget *parent) : QWidget(parent), m_fill(fill)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressBar::setFraction(qreal fraction)
{
    fraction = std::clamp<qreal>(fraction, 0, 1);
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    update();
}

void ProgressBar::setFill(QColor fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

void ProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track = rect();
    p.setBrush(QColor::fromRgba(kTrack));
    p.drawRoundedRect(track, kRadius, kRadius);
    // With nothing to fill, only the track is drawn.
    if (m_fraction <= 0)
        return;
    p.setBrush(m_fill);
    // The fill starts at the left edge: at width 200 and fraction 0.25 it is 50 px wide.
    p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * m_fraction, track.height()),
                      kRadius, kRadius);
}

} // namespace tarnel
