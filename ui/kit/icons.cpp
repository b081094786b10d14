/*
 * Draws each icon as an open stroked path on a 24-unit grid. paintIcon picks the path by enum,
 * scales it into the given box and strokes it with a round-capped pen in one colour.
 */
#include "ui/kit/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace tarnel {

namespace {

// Icons are designed on a 24-unit grid and scaled to the box.
QPainterPath boltPath()
{
    QPainterPath path;
    path.moveTo(13.5, 2.5);
    path.lineTo(4.5, 13.5);
    path.lineTo(11.5, 13.5);
    path.lineTo(10.5, 21.5);
    path.lineTo(19.5, 10.5);
    path.lineTo(12.5, 10.5);
    path.closeSubpath();
    return path;
}

QPainterPath slidersPath()
{
    QPainterPath path;
    // Three tracks, each cut 2.5 units either side of its knob (the knob's radius), so the line
    // meets the circle instead of crossing it.
    for (const auto &[y, knob] : {std::pair{6.0, 15.0}, {12.0, 8.0}, {18.0, 13.0}}) {
        path.moveTo(3.5, y);
        path.lineTo(knob - 2.5, y);
        path.moveTo(knob + 2.5, y);
        path.lineTo(20.5, y);
        path.addEllipse(QPointF(knob, y), 2.5, 2.5);
    }
    return path;
}

QPainterPath downloadPath()
{
    QPainterPath path;
    path.moveTo(12, 3.5);
    path.lineTo(12, 14.5);
    path.moveTo(7.5, 10);
    path.lineTo(12, 14.5);
    path.lineTo(16.5, 10);
    path.moveTo(4, 14.5);
    path.lineTo(4, 18.5);
    path.quadTo(4, 20.5, 6, 20.5);
    path.lineTo(18, 20.5);
    path.quadTo(20, 20.5, 20, 18.5);
    path.lineTo(20, 14.5);
    return path;
}

QPainterPath refreshPath()
{
    QPainterPath path;
    const QRectF ring(4.5, 4.5, 15, 15);
    path.arcMoveTo(ring, 60);
    // A 290° arc from 60° leaves a gap at the upper right, where the arrowhead strokes below sit.
    path.arcTo(ring, 60, 290);
    path.moveTo(19.8, 3.8);
    path.lineTo(19.8, 8.6);
    path.lineTo(15.0, 8.6);
    return path;
}

} // namespace

void paintIcon(QPainter &p, const QRectF &box, Icon icon, QColor color)
{
    QPainterPath path;
    switch (icon) {
    case Icon::bolt:
        path = boltPath();
        break;
    case Icon::sliders:
        path = slidersPath();
        break;
    case Icon::download:
        path = downloadPath();
        break;
    case Icon::refresh:
        path = refreshPath();
        break;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // The pen width scales with the painter too, so a 48 px box doubles both the path and its 1.9
    // stroke, and a box that is not square stretches the icon.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 1.9);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

} // namespace tarnel
