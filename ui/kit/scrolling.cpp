#include "ui/kit/scrolling.h"

#include <QScrollArea>

#include "ui/kit/theme.h"

#include <QAbstractScrollArea>

namespace tarnel {

void themeScrollArea(QAbstractScrollArea *area)
{
    area->setFrameShape(QFrame::NoFrame);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    const QColor handle = withOpacity(V::zoloto, 0.3);
    const QColor hovered = withOpacity(V::zoloto, 0.5);
    // Only the scroll bars are styled here; the area's own widgets keep their painting.
    area->setStyleSheet(
        QStringLiteral(
            "QAbstractScrollArea { background: transparent; }"
            "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0; }"
            "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px;"
            " margin: 0 1px; }"
            "QScrollBar::handle:vertical:hover { background: %2; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(cssColor(handle), cssColor(hovered)));
}

QScrollArea *skyScrollArea(QWidget *content)
{
    auto *scroll = new QScrollArea;
    themeScrollArea(scroll);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    // QScrollArea fills the widget it takes with the window colour; the sky must show through.
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace tarnel
