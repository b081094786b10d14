// tarnelctl render artwork DIR: the brand logo and the tray icon, drawn from the connect
// button's own painter so that the artwork and the screens share one look.
#include "tools/ctl.h"
#include "tools/ctl_render.h"

#include "ui/kit/theme.h"
#include "ui/paint/orbit_button.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QtEndian>

#include <cmath>
#include <stdexcept>

namespace tarnel::ctl {

namespace {

// The mark: the lit connect button with its comet on the front arc.
void paintMark(QPainter &p, qreal side)
{
    paintOrbitButton(p, side, {LinkState::on, 0.3, false});
}

// The mark alone is too fine below 48 pixels: a gold disc with the dark power glyph.
QImage trayImage(int px)
{
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (px >= 48) {
        paintMark(p, px);
        return image;
    }
    const QPointF c(px / 2.0, px / 2.0);
    const qreal a = px * 0.47;
    QRadialGradient disc(QPointF(c.x() - 0.3 * a, c.y() - 0.45 * a), a);
    disc.setColorAt(0, QColor::fromRgba(V::svet));
    disc.setColorAt(0.55, QColor::fromRgba(V::zoloto));
    disc.setColorAt(1, QColor::fromRgba(0xFFA9792A));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(c, a, a);
    // A wide gap and a long bar keep the glyph legible at a few pixels.
    const qreal r = 0.52 * a;
    QPen pen(QColor::fromRgba(V::fon), std::max<qreal>(1.4, 0.24 * r));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    p.drawArc(box, (90 + 50) * 16, (360 - 100) * 16);
    p.drawLine(QPointF(c.x(), c.y() - 1.3 * r), QPointF(c.x(), c.y() + 0.05 * r));
    return image;
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An icon file holding each image as PNG, which Windows reads from Vista on.
QByteArray icoFile(const QList<QImage> &images)
{
    auto u16 = [](QByteArray &b, quint16 v) {
        const quint16 le = qToLittleEndian(v);
        b.append(reinterpret_cast<const char *>(&le), 2);
    };
    auto u32 = [](QByteArray &b, quint32 v) {
        const quint32 le = qToLittleEndian(v);
        b.append(reinterpret_cast<const char *>(&le), 4);
    };
    QByteArray head;
    u16(head, 0);
    u16(head, 1); // icon
    u16(head, quint16(images.size()));
    QByteArray data;
    quint32 offset = 6 + 16 * quint32(images.size());
    for (const QImage &image : images) {
        const QByteArray bytes = png(image);
        head.append(char(image.width() >= 256 ? 0 : image.width()));
        head.append(char(image.height() >= 256 ? 0 : image.height()));
        head.append(char(0)); // no palette
        head.append(char(0));
        u16(head, 1);  // planes
        u16(head, 32); // bits per pixel
        u32(head, quint32(bytes.size()));
        u32(head, offset);
        offset += quint32(bytes.size());
        data += bytes;
    }
    return head + data;
}

// The mark beside the word "Tarnel" in the title face, on transparency, at twice the size it
// is shown (260 logical pixels wide at most), so it stays sharp on dense screens.
QImage logo()
{
    constexpr int kHeight = 130;
    const TextStyle word = V::zag(74, QColor::fromRgba(V::tekst));
    const QString text = QStringLiteral("Tarnel");
    const int markSide = kHeight;
    const int gap = 14;
    const int width = markSide + gap + int(std::ceil(word.width(text))) + 8;
    QImage image(width, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintMark(p, markSide);
    word.drawLine(p, QRectF(markSide + gap, 0, width - markSide - gap, kHeight), text,
                  Qt::AlignLeft);
    return image;
}

void write(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw std::runtime_error(("cannot write " + path).toStdString());
    out((path + QLatin1Char('\n')).toUtf8());
}

} // namespace

int renderArtwork(const QString &dirPath)
{
    QDir dir(dirPath);
    if (!dir.mkpath(QStringLiteral("brand")) || !dir.mkpath(QStringLiteral("icons")))
        throw std::runtime_error(("cannot create " + dir.path()).toStdString());
    registerFonts();
    write(dir.filePath(QStringLiteral("brand/logo.png")), png(logo()));
    QList<QImage> sizes;
    for (int px : {16, 24, 32, 48, 64, 128, 256})
        sizes << trayImage(px);
    write(dir.filePath(QStringLiteral("icons/tray.ico")), icoFile(sizes));
    return 0;
}

} // namespace tarnel::ctl
