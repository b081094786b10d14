// Scrolling areas in the theme: transparent over the sky, no frame, a thin gold scroll bar.
#pragma once

class QAbstractScrollArea;
class QScrollArea;
class QWidget;

namespace tarnel {

void themeScrollArea(QAbstractScrollArea *area);

// A vertically scrolling, themed area around `content` through which the night sky shows.
QScrollArea *skyScrollArea(QWidget *content);

} // namespace tarnel
