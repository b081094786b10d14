// Helpers for tests that read painted pixels: rendering onto transparency, colour
// comparison with a tolerance, and synthetic mouse input.
#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace tarnel::test {

// `w` painted (with its children) onto a transparent image at scale 1.
inline QImage renderTransparent(QWidget &w)
{
    w.ensurePolished();
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Something painted by `paint` into a transparent square image of `side`.
inline QImage paintTransparent(QSize size, const std::function<void(QPainter &)> &paint)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p);
    return image;
}

inline int channelDistance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
}

inline int rgbDistance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

inline std::string hex(QColor c)
{
    return c.name(QColor::HexArgb).toStdString();
}

// `src` composited over the opaque or transparent `dst` (source-over, straight alpha).
inline QColor over(QColor src, QColor dst)
{
    const double sa = src.alphaF(), da = dst.alphaF();
    const double oa = sa + da * (1 - sa);
    if (oa <= 0)
        return QColor(0, 0, 0, 0);
    auto ch = [&](double s, double d) {
        return int(std::lround((s * sa + d * da * (1 - sa)) / oa));
    };
    return QColor(ch(src.red(), dst.red()), ch(src.green(), dst.green()),
                  ch(src.blue(), dst.blue()), int(std::lround(oa * 255)));
}

inline void sendMouse(QWidget &w, QEvent::Type type, QPoint at)
{
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, QPointF(at), QPointF(w.mapToGlobal(at)), Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// A press and release of the left button at `at` (the centre by default).
inline void click(QWidget &w, std::optional<QPoint> at = std::nullopt)
{
    const QPoint p = at.value_or(w.rect().center());
    sendMouse(w, QEvent::MouseButtonPress, p);
    sendMouse(w, QEvent::MouseButtonRelease, p);
}

} // namespace tarnel::test
