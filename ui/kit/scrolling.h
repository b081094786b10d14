// Scrolling areas in the theme: transparent over the sky, no frame, a thin gold scroll bar.
#pragma once

class QAbstractScrollArea;

namespace tarnel {

void themeScrollArea(QAbstractScrollArea *area);

} // namespace tarnel
