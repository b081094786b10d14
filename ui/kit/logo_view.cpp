/*
 * Shows a pixmap at a fixed size, worked out once from one given side and the image's aspect
 * ratio.
 */
#include "ui/kit/logo_view.h"

#include "ui/kit/accessible.h"

#include <QPainter>

#include <cmath>

namespace tarnel {

LogoView::LogoView(const QString &path, Fix fix, int length, QWidget *parent)
    : QWidget(parent), m_image(path)
{
    // An image that fails to load falls back to a 4:1 shape, so the size is still defined; width
    // 200 for an 800 × 200 image gives 200 × 50.
    const QSizeF natural = m_image.isNull() ? QSizeF(4, 1) : QSizeF(m_image.size());
    m_shown = fix == Fix::width
                  ? QSize(length, int(std::lround(length * natural.height() / natural.width())))
                  : QSize(int(std::lround(length * natural.width() / natural.height())), length);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    installAccessibleFactory();
    setAccessibleName(QStringLiteral("Tarnel"));
}

void LogoView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRect(QPoint(0, (height() - m_shown.height()) / 2), m_shown), m_image);
}

} // namespace tarnel
