/*
 * Maps a country code to a readable name and a painted flag, and wraps both in a fixed-size
 * widget. flagCountryName's lookup in kFlags is the single gate: flagSize, the widget's accessible
 * name and its visibility all follow from it, so only a listed code gets a non-zero size.
 * paintFlag picks the drawing by comparing the code again, so kFlags and its branches must list
 * the same codes, or a flag is sized but left blank. CountryFlag::apply recomputes size, name and
 * visibility after each change of code, and paintEvent clips to a rounded rectangle before
 * drawing.
 */
#include "ui/paint/flag.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace tarnel {

namespace {

struct KnownFlag {
    const char *code;
    const char *name;
};

constexpr std::array kFlags{
    KnownFlag{"DE", "Германия"},
    KnownFlag{"RU", "Россия"},
    KnownFlag{"NL", "Нидерланды"},
    KnownFlag{"FI", "Финляндия"},
};

// Each stripe reaches half a pixel into the next, so no background shows through the
// anti-aliased seam between them.
void paintStripes(QPainter &p, QSizeF size, std::initializer_list<QRgb> colors)
{
    // With three colours and a height of 20, band is 6.667 and stripe i covers y from i*6.667 to
    // i*6.667 + 7.167.
    const qreal n = qreal(colors.size());
    const qreal band = size.height() / n;
    int i = 0;
    for (QRgb c : colors) {
        p.fillRect(QRectF(0, i * band, size.width(), band + 0.5), QColor::fromRgba(c));
        ++i;
    }
}

void paintFinland(QPainter &p, QSizeF size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    // Both bands take thickness t from the height, so they are equally thick; at 30 by 20, t is
    // 5.6, the horizontal band spans y 7.2 to 12.8 and the vertical one x 8.4 to 14.
    const qreal t = 0.28 * h;
    const QColor blue = QColor::fromRgba(0xFF003580);
    p.fillRect(QRectF(0, 0, w, h), Qt::white);
    p.fillRect(QRectF(0, (h - t) / 2, w, t), blue);
    p.fillRect(QRectF(0.28 * w, 0, t, h), blue);
}

} // namespace

// A linear, case-sensitive search: none or an unlisted code such as "de" gives nullopt.
std::optional<QString> flagCountryName(const std::optional<QString> &code)
{
    if (!code)
        return std::nullopt;
    for (const KnownFlag &f : kFlags)
        if (*code == QLatin1String(f.code))
            return QString::fromUtf8(f.name);
    return std::nullopt;
}

QSizeF flagSize(const std::optional<QString> &code, qreal width)
{
    if (!flagCountryName(code))
        return {0, 0};
    // A width of 24 gives 24 by 16.
    return {width, width * 2 / 3};
}

void paintFlag(QPainter &p, const QString &code, QSizeF size)
{
    if (code == QLatin1String("DE"))
        paintStripes(p, size, {0xFF000000, 0xFFDD0000, 0xFFFFCE00});
    else if (code == QLatin1String("RU"))
        paintStripes(p, size, {0xFFFFFFFF, 0xFF0039A6, 0xFFD52B1E});
    else if (code == QLatin1String("NL"))
        paintStripes(p, size, {0xFFAE1C28, 0xFFFFFFFF, 0xFF21468B});
    else if (code == QLatin1String("FI"))
        paintFinland(p, size);
}

CountryFlag::CountryFlag(std::optional<QString> code, qreal width, QWidget *parent)
    : QWidget(parent), m_code(std::move(code)), m_width(width)
{
    apply();
}

void CountryFlag::setCode(const std::optional<QString> &code)
{
    // An unchanged code skips apply and the repaint.
    if (code == m_code)
        return;
    m_code = code;
    apply();
    update();
}

void CountryFlag::apply()
{
    m_size = flagSize(m_code, m_width);
    setAccessibleName(flagCountryName(m_code).value_or(QString()));
    // sizeHint rounds up, so a width of 25 gives 25 by 16.667, fixed as 25 by 17.
    setFixedSize(sizeHint());
    // Hidden widgets are skipped by layouts, so no spacing is left for a missing flag. Only a
    // flag this hid is shown again, and never as a window of its own.
    const bool empty = m_size.isEmpty();
    if (empty) {
        setVisible(false);
        m_hiddenForNoFlag = true;
    } else if (m_hiddenForNoFlag) {
        m_hiddenForNoFlag = false;
        if (!isWindow())
            setVisible(true);
    }
}

QSize CountryFlag::sizeHint() const
{
    return {int(std::ceil(m_size.width())), int(std::ceil(m_size.height()))};
}

void CountryFlag::paintEvent(QPaintEvent *)
{
    if (m_size.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), m_size), kRadius, kRadius);
    p.setClipPath(clip);
    // m_size is non-empty only for a listed code, so m_code holds a value here.
    paintFlag(p, *m_code, m_size);
}

} // namespace tarnel
