// The night sky and the flags: still pictures whose every pixel is fixed by their size.
#include "core/async.h"
#include "tests/support/ui_pixels.h"
#include "ui/kit/theme.h"
#include "ui/paint/flag.h"
#include "ui/paint/kosmos.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <gtest/gtest.h>

namespace tarnel {
namespace {

using test::hex;
using test::rgbDistance;

// ---- sky

TEST(Kosmos, StarsAreTheSameOnEveryPaintAndScaleWithTheArea)
{
    // kosmosStars depends on its size argument alone. Two calls at 400×300 agree star for star,
    // and the count stays at 150 when the area quadruples. Doubling both sides doubles every
    // centre, so the stars keep their relative places.
    const auto a = kosmosStars(QSizeF(400, 300));
    const auto b = kosmosStars(QSizeF(400, 300));
    const auto big = kosmosStars(QSizeF(800, 600));
    ASSERT_EQ(a.size(), 150u);
    ASSERT_EQ(big.size(), a.size());
    int bright = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].centre, b[i].centre);
        EXPECT_EQ(a[i].bright, b[i].bright);
        EXPECT_NEAR(big[i].centre.x(), 2 * a[i].centre.x(), 1e-9);
        EXPECT_NEAR(big[i].centre.y(), 2 * a[i].centre.y(), 1e-9);
        // Each opacity lies in the half-open range [0.15, 0.65).
        EXPECT_GE(a[i].opacity, 0.15);
        EXPECT_LT(a[i].opacity, 0.65);
        bright += a[i].bright;
    }
    // About 8 % are bright (u3 > 0.92); a generator that ignores its draws would give 0 or 150.
    EXPECT_GT(bright, 2);
    // The bounds 2 and 30 loosely bracket the expected 12 of 150 without fixing an exact count.
    EXPECT_LT(bright, 30);
}

TEST(Kosmos, TwoPaintsAtOneSizeShowIdenticalStars)
{
    // Two widgets of the same size must render pixel-identical images. So must two renders of one
    // widget, so nothing in the picture varies between paints.
    KosmosFon sky(new QWidget);
    sky.resize(320, 240);
    const QImage first = test::renderTransparent(sky);
    const QImage second = test::renderTransparent(sky);
    EXPECT_EQ(first, second);

    KosmosFon other(new QWidget);
    other.resize(320, 240);
    EXPECT_EQ(test::renderTransparent(other), first);

    // The stars are really there: a bright star's centre outshines the sky beside it.
    for (const Star &s : kosmosStars(QSizeF(320, 240))) {
        // Only bright stars of opacity 0.4 or more are probed, and only those at least 4 px from
        // the top and left edges.
        if (!s.bright || s.opacity < 0.4 || s.centre.x() < 4 || s.centre.y() < 4)
            continue;
        const QColor star = first.pixelColor(s.centre.toPoint());
        const QColor beside = first.pixelColor(s.centre.toPoint() + QPoint(3, 3));
        // The star pixel must be more than 20 lightness points above the pixel 3 px down and right
        // of it, so a star's light is concentrated at its centre.
        EXPECT_GT(star.lightness(), beside.lightness() + 20) << s.centre.x() << "," << s.centre.y();
    }
}

TEST(Kosmos, GlowsSitTopRightBlueAndBottomLeftRed)
{
    // paintKosmos is called directly on a transparent 400×300 image, without any widget involved.
    const QImage img = test::paintTransparent(
        QSize(400, 300), [](QPainter &p) { paintKosmos(p, QSizeF(400, 300)); });
    const QColor fon = QColor::fromRgba(V::fon);
    const QColor topRight = img.pixelColor(390, 2);
    const QColor bottomLeft = img.pixelColor(2, 297);
    // A fully opaque centre shows that the sky fills the area and leaves no transparent gaps.
    EXPECT_EQ(img.pixelColor(200, 150).alpha(), 255);
    // The probe at (390, 2) must be more than 50 blue levels above V::fon. The probe at (2, 297)
    // must be more than 20 red levels above it, and its red may trail its blue by less than 20.
    EXPECT_GT(topRight.blue(), fon.blue() + 50) << hex(topRight);
    EXPECT_GT(bottomLeft.red(), fon.red() + 20) << hex(bottomLeft);
    EXPECT_GT(bottomLeft.red(), bottomLeft.blue() - 20) << hex(bottomLeft);
}

TEST(Kosmos, SkyIsDrawnAgainOnlyWhenTheSizeChanges)
{
    // skyRenders counts how often the sky picture itself is produced. The first show costs exactly
    // one render. Repainting the content or the sky widget must reuse that picture, and a resize
    // must cost exactly one more.
    auto *content = new QWidget;
    KosmosFon sky(content);
    sky.resize(300, 200);
    sky.show();
    ASSERT_TRUE(content->isVisible());
    // The content child takes the sky's whole rectangle, so the sky sits behind everything in it.
    EXPECT_EQ(content->geometry(), sky.rect()); // the content fills the whole area
    ASSERT_TRUE(waitUntil([&] { return sky.skyRenders() > 0; }, 5000ms)); // first exposure
    const int afterShow = sky.skyRenders();
    EXPECT_EQ(afterShow, 1);
    for (int i = 0; i < 5; ++i)
        content->repaint();
    sky.repaint();
    EXPECT_EQ(sky.skyRenders(), afterShow);
    sky.resize(320, 200);
    EXPECT_TRUE(waitUntil([&] { return sky.skyRenders() == afterShow + 1; }, 5000ms));
}

// ---- flags

QImage paintedFlag(const QString &code, qreal width)
{
    // The flag is rendered through its own paint path onto transparency, so rounded corners and
    // stripe seams show up as alpha.
    CountryFlag flag(code, width);
    return test::renderTransparent(flag);
}

TEST(CountryFlag, UnknownCodesTakeNoSpace)
{
    // "US", no code and the lower-case "de" are all unknown. Each gives a zero size hint, a zero
    // flag size and an empty accessible name, so codes are matched case-sensitively.
    for (const std::optional<QString> &code :
         {std::optional<QString>(QStringLiteral("US")), std::optional<QString>(),
          std::optional<QString>(QStringLiteral("de"))}) {
        CountryFlag flag(code, 22);
        EXPECT_EQ(flag.sizeHint(), QSize(0, 0));
        EXPECT_EQ(flag.flagSizeF(), QSizeF(0, 0));
        EXPECT_FALSE(flag.accessibleName().size());
    }
    // In a row it leaves not even the layout's spacing behind.
    QWidget row;
    // Two fixed 20 px boxes sit with 10 px spacing and an unknown flag between them. If the flag
    // still took a slot the gap would be 20 px (two spacings), so 10 proves it drops out of the
    // layout.
    auto *h = new QHBoxLayout(&row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto *a = new QWidget;
    a->setFixedSize(20, 20);
    auto *b = new QWidget;
    b->setFixedSize(20, 20);
    h->addWidget(a);
    h->addWidget(new CountryFlag(QStringLiteral("US"), 22));
    h->addWidget(b);
    row.show();
    h->activate();
    // The gap is measured from `a`'s last pixel column plus one to `b`'s first column.
    EXPECT_EQ(b->x() - a->geometry().right() - 1, 10);
}

TEST(CountryFlag, KnownFlagsAreTwoThirdsAsHighAndNamed)
{
    // At width 22 the height is two thirds, 22 × 2/3 ≈ 14.67, and the integer size hint comes out
    // as 15. Each known code also carries its Russian country name for accessibility.
    const std::pair<const char *, const char *> names[] = {
        {"DE", "Германия"}, {"RU", "Россия"}, {"NL", "Нидерланды"}, {"FI", "Финляндия"}};
    for (const auto &[code, name] : names) {
        CountryFlag flag(QString::fromLatin1(code), 22);
        EXPECT_DOUBLE_EQ(flag.flagSizeF().width(), 22);
        EXPECT_NEAR(flag.flagSizeF().height(), 14.67, 0.005);
        EXPECT_EQ(flag.sizeHint(), QSize(22, 15));
        EXPECT_EQ(flag.accessibleName(), QString::fromUtf8(name));
    }
}

TEST(CountryFlag, ANewCodeInPlaceShowsNamesAndSizesItOrLeavesNoSpace)
{
    QWidget row;
    auto *h = new QHBoxLayout(&row);
    // The flag starts with no code at width 18. Known codes must show it at 18×12, and unknown
    // ones must hide it at 0×0, all on the same widget.
    auto *flag = new CountryFlag(std::nullopt, 18);
    h->addWidget(flag);
    row.show();
    const std::pair<std::optional<QString>, const char *> steps[] = {
        {QStringLiteral("DE"), "Германия"},
        {QStringLiteral("US"), ""},
        {QStringLiteral("FI"), "Финляндия"},
        {std::nullopt, ""}};
    for (const auto &[code, name] : steps) {
        SCOPED_TRACE(code.value_or(QStringLiteral("none")).toStdString());
        flag->setCode(code);
        // An empty expected name marks the code as unknown in the steps table.
        const bool known = *name != 0;
        EXPECT_EQ(flag->isVisible(), known);
        EXPECT_EQ(flag->accessibleName(), QString::fromUtf8(name));
        EXPECT_EQ(flag->size(), known ? QSize(18, 12) : QSize(0, 0));
    }
    // A parentless flag is never shown by a code of its own accord.
    CountryFlag alone(std::nullopt, 22);
    alone.setCode(QStringLiteral("NL"));
    EXPECT_FALSE(alone.isVisible());
}

TEST(CountryFlag, StripesInOrderWithoutSeams)
{
    // Each case gives the expected opaque ARGB colour of the top, middle and bottom stripe.
    struct Case {
        const char *code;
        QRgb top, middle, bottom;
    } cases[] = {
        {"DE", 0xFF000000, 0xFFDD0000, 0xFFFFCE00},
        {"RU", 0xFFFFFFFF, 0xFF0039A6, 0xFFD52B1E},
        {"NL", 0xFFAE1C28, 0xFFFFFFFF, 0xFF21468B},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // Width 22: stripes of 4.89 px meet inside pixel rows 4 and 9.
        const QImage img = paintedFlag(QString::fromLatin1(c.code), 22);
        // Column 11 is the middle of the 22 px flag. Rows 2, 7 and 12 fall well inside the three
        // stripes, clear of the seams at about 4.89 and 9.78.
        const int x = 11;
        EXPECT_LE(rgbDistance(img.pixelColor(x, 2), QColor::fromRgba(c.top)), 1);
        EXPECT_LE(rgbDistance(img.pixelColor(x, 7), QColor::fromRgba(c.middle)), 1);
        EXPECT_LE(rgbDistance(img.pixelColor(x, 12), QColor::fromRgba(c.bottom)), 1);
        // The half-pixel overlap keeps the seams opaque: nothing behind shows through.
        for (int y = 0; y < 14; ++y)
            EXPECT_EQ(img.pixelColor(x, y).alpha(), 255) << "row " << y;
        // Corners are rounded away.
        EXPECT_LT(img.pixelColor(0, 0).alpha(), 128);
    }
}

// At width 300 the horizontal bar starts at (200 − 56) / 2 = 72, so it is vertically centred. The
// upright starts at 0.28 × 300 = 84. Each pair of probes sits one pixel on either side of a bar
// edge.
TEST(CountryFlag, FinnishCrossBarsAre028HighThickWithTheUprightAt028Wide)
{
    // Width 300: h = 200, bars t = 56; the horizontal one spans y 72..128, the vertical x 84..140.
    const QImage img = paintedFlag(QStringLiteral("FI"), 300);
    const QColor blue = QColor::fromRgba(0xFF003580);
    const QColor white(Qt::white);
    auto is = [&](int x, int y, QColor want) {
        return rgbDistance(img.pixelColor(x, y), want) <= 1;
    };
    EXPECT_TRUE(is(40, 71, white));
    EXPECT_TRUE(is(40, 72, blue));
    EXPECT_TRUE(is(40, 127, blue));
    EXPECT_TRUE(is(40, 128, white));
    EXPECT_TRUE(is(83, 30, white));
    EXPECT_TRUE(is(84, 30, blue));
    EXPECT_TRUE(is(139, 30, blue));
    EXPECT_TRUE(is(140, 30, white));
    // The point (260, 180) lies in the bottom-right white field, away from both bars.
    EXPECT_TRUE(is(260, 180, white));
    EXPECT_TRUE(is(112, 190, blue)); // the vertical bar runs the full height
}

} // namespace
} // namespace tarnel
