// The few line icons of the screens, drawn as rounded strokes in one colour.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace tarnel {

enum class Icon {
    bolt,     // the main page: a rounded lightning bolt
    sliders,  // the settings page: tuning sliders
    download, // an update: an arrow into a tray
    refresh,  // refreshing: a circular arrow
};

// Draws `icon` into the square `box` (the icon's size is the box's side).
void paintIcon(QPainter &p, const QRectF &box, Icon icon, QColor color);

} // namespace tarnel
