#include "ui/paint/kosmos.h"

#include "ui/kit/theme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <random>

namespace tarnel {

namespace {

constexpr int kStarCount = 150;
constexpr std::uint32_t kStarSeed = 84;

// Uniform real in [0, 1) with 53 random bits from two outputs of the 32-bit Mersenne
// twister; fixed arithmetic, so every platform and library gives the same sky.
double uniform(std::mt19937 &gen)
{
    const std::uint32_t a = gen() >> 5;
    const std::uint32_t b = gen() >> 6;
    return (double(a) * 67108864.0 + double(b)) / 9007199254740992.0;
}

// A glow filling the whole area: `rgb` at `opacity` in the centre, transparent at the rim.
// The rim keeps the colour's own RGB so the fade never passes through black.
void paintGlow(QPainter &p, QSizeF size, QPointF alignment, qreal radiusOfLongerSide, QRgb rgb,
               qreal opacity)
{
    const QPointF centre(size.width() / 2 * (1 + alignment.x()),
                         size.height() / 2 * (1 + alignment.y()));
    QRadialGradient g(centre, radiusOfLongerSide * std::max(size.width(), size.height()));
    g.setColorAt(0, withOpacity(rgb, opacity));
    g.setColorAt(1, withOpacity(rgb, 0));
    p.fillRect(QRectF(QPointF(0, 0), size), g);
}

} // namespace

std::vector<Star> kosmosStars(QSizeF size)
{
    std::mt19937 gen(kStarSeed);
    std::vector<Star> stars;
    stars.reserve(kStarCount);
    for (int i = 0; i < kStarCount; ++i) {
        const double u1 = uniform(gen);
        const double u2 = uniform(gen);
        const double u3 = uniform(gen);
        const double u4 = uniform(gen);
        stars.push_back(
            {QPointF(u1 * size.width(), u2 * size.height()), u3 > 0.92, 0.15 + 0.5 * u4});
    }
    return stars;
}

void paintKosmos(QPainter &p, QSizeF size)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(V::fon));
    paintGlow(p, size, {0.82, -1.15}, 0.95, 0xFF2848A0, 0.5);
    paintGlow(p, size, {-1.15, 1.1}, 0.85, 0xFFD8243F, 0.26);
    p.setPen(Qt::NoPen);
    for (const Star &s : kosmosStars(size)) {
        p.setBrush(withOpacity(s.bright ? V::svet : V::tekst, s.opacity));
        const qreal r = s.bright ? 1.3 : 0.7;
        p.drawEllipse(s.centre, r, r);
    }
    p.restore();
}

KosmosFon::KosmosFon(QWidget *child, QWidget *parent) : QWidget(parent)
{
    // The sky covers every pixel: nothing behind it needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

void KosmosFon::paintEvent(QPaintEvent *e)
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (m_sky.size() != pixels || !qFuzzyCompare(m_sky.devicePixelRatioF(), dpr)) {
        m_sky = QPixmap(pixels);
        m_sky.setDevicePixelRatio(dpr);
        QPainter sky(&m_sky);
        paintKosmos(sky, QSizeF(size()));
        ++m_skyRenders;
    }
    QPainter p(this);
    p.drawPixmap(
        e->rect(), m_sky,
        QRectF(QPointF(e->rect().topLeft()) * dpr, QSizeF(e->rect().size()) * dpr).toRect());
}

} // namespace tarnel
