// Draws the program's icon (the window's and the notification area's) and writes it as one .ico
// file with the 16 to 256 pixel images: small images as 32-bit bitmaps, the 256 one as PNG, the
// layout every Windows version since Vista reads.
//
//     app_icon OUTPUT.ico [PREVIEW.png]
#include "ui/kit/theme.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtEndian>

#include <cmath>
#include <cstdio>

namespace {

using tarnel::V;

constexpr int kSides[] = {16, 24, 32, 48, 64, 128, 256};
constexpr double kTiltDegrees = -24;

// A night-blue disc with a gold rim, a gold planet and a tilted orbit whose front half passes
// before the planet, with a ruby comet on it. Line widths never drop below one pixel, so the
// 16-pixel image keeps the orbit.
QImage drawIcon(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side;
    const QPointF centre(s / 2, s / 2);
    const double rim = std::max(1.0, s * 0.045);

    QRadialGradient sky(centre * 0.8, s * 0.6);
    sky.setColorAt(0, QColor::fromRgba(V::panel));
    sky.setColorAt(1, QColor::fromRgba(V::fon));
    p.setPen(QPen(QColor::fromRgba(V::zoloto), rim));
    p.setBrush(sky);
    p.drawEllipse(centre, s / 2 - rim / 2, s / 2 - rim / 2);

    const double orbitWidth = std::max(1.0, s * 0.06);
    const QRectF orbit(-s * 0.36, -s * 0.14, s * 0.72, s * 0.28);
    auto orbitHalf = [&](bool front) {
        p.save();
        p.translate(centre);
        p.rotate(kTiltDegrees);
        p.setPen(QPen(QColor::fromRgba(front ? V::svet : V::zoloto), orbitWidth, Qt::SolidLine,
                      Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(orbit, front ? 180 * 16 : 0, 180 * 16);
        p.restore();
    };
    orbitHalf(false);

    QRadialGradient planet(centre - QPointF(s * 0.06, s * 0.06), s * 0.22);
    planet.setColorAt(0, QColor::fromRgba(V::svet));
    planet.setColorAt(1, QColor::fromRgba(V::zoloto));
    p.setPen(Qt::NoPen);
    p.setBrush(planet);
    p.drawEllipse(centre, s * 0.17, s * 0.17);

    orbitHalf(true);

    // The comet sits on the front half, at 300 degrees of the untilted ellipse.
    const double angle = 300 * M_PI / 180;
    const QPointF onOrbit(std::cos(angle) * orbit.width() / 2,
                          -std::sin(angle) * orbit.height() / 2);
    const double tilt = kTiltDegrees * M_PI / 180;
    const QPointF comet =
        centre + QPointF(onOrbit.x() * std::cos(tilt) - onOrbit.y() * std::sin(tilt),
                         onOrbit.x() * std::sin(tilt) + onOrbit.y() * std::cos(tilt));
    p.setBrush(QColor::fromRgba(V::rubin));
    p.drawEllipse(comet, std::max(1.2, s * 0.075), std::max(1.2, s * 0.075));
    return image;
}

void putLe16(QByteArray &out, int v)
{
    const quint16 le = qToLittleEndian(quint16(v));
    out.append(reinterpret_cast<const char *>(&le), 2);
}

void putLe32(QByteArray &out, quint32 v)
{
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 4);
}

// A 32-bit DIB as icons carry it: the header's height counts the colour rows and the mask's,
// rows go bottom up, and the all-clear AND mask follows (the alpha channel decides).
QByteArray bitmapEntry(const QImage &icon)
{
    const QImage straight = icon.convertToFormat(QImage::Format_ARGB32);
    const int side = straight.width();
    const int maskStride = ((side + 31) / 32) * 4;
    QByteArray out;
    putLe32(out, 40);
    putLe32(out, quint32(side));
    putLe32(out, quint32(side * 2));
    putLe16(out, 1);
    putLe16(out, 32);
    putLe32(out, 0); // BI_RGB
    putLe32(out, quint32(side * side * 4 + maskStride * side));
    for (int i = 0; i < 4; ++i)
        putLe32(out, 0);
    for (int y = side - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(straight.constScanLine(y));
        for (int x = 0; x < side; ++x)
            putLe32(out, row[x]); // 0xAARRGGBB is B, G, R, A in memory order
    }
    out.append(QByteArray(maskStride * side, '\0'));
    return out;
}

QByteArray pngEntry(const QImage &icon)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    icon.save(&buffer, "PNG");
    return png;
}

QByteArray icoFile(const QList<QImage> &images)
{
    QList<QByteArray> entries;
    for (const QImage &image : images)
        entries.append(image.width() >= 256 ? pngEntry(image) : bitmapEntry(image));
    QByteArray out;
    putLe16(out, 0);
    putLe16(out, 1); // icon
    putLe16(out, int(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int side = images[i].width();
        out.append(char(side >= 256 ? 0 : side)); // 0 means 256
        out.append(char(side >= 256 ? 0 : side));
        out.append(char(0)); // no palette
        out.append(char(0));
        putLe16(out, 1);
        putLe16(out, 32);
        putLe32(out, quint32(entries[i].size()));
        putLe32(out, offset);
        offset += quint32(entries[i].size());
    }
    for (const QByteArray &entry : entries)
        out.append(entry);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_icon OUTPUT.ico [PREVIEW.png]\n");
        return 2;
    }
    QList<QImage> images;
    for (int side : kSides)
        images.append(drawIcon(side));
    QFile ico(QString::fromLocal8Bit(argv[1]));
    if (!ico.open(QIODevice::WriteOnly) || ico.write(icoFile(images)) < 0) {
        std::fprintf(stderr, "app_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc > 2) {
        // Every size side by side, for review.
        QImage sheet(16 + 24 + 32 + 48 + 64 + 128 + 256 + 8 * 6, 256, QImage::Format_ARGB32);
        sheet.fill(QColor(0x80, 0x80, 0x80));
        QPainter p(&sheet);
        int x = 0;
        for (const QImage &image : images) {
            p.drawImage(x, 0, image);
            x += image.width() + 8;
        }
        p.end();
        sheet.save(QString::fromLocal8Bit(argv[2]));
    }
    return 0;
}
