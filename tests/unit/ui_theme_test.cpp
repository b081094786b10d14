// The embedded fonts, the text styles and the application-wide theme.
#include "core/async.h"
#include "tests/support/ui_pixels.h"
#include "ui/kit/buttons.h"
#include "ui/kit/controls.h"
#include "ui/kit/surfaces.h"
#include "ui/kit/theme.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolTip>
#include <gtest/gtest.h>

namespace tarnel {
namespace {

using test::hex;
using test::rgbDistance;

class Themed : public testing::Test {
  protected:
    // SetUpTestSuite runs once before the first test of the suite, so every test here sees the
    // palette, font and style sheet that apply() set on the running application.
    static void SetUpTestSuite() { V::theme().apply(*qApp); }
};

TEST_F(Themed, EmbeddedFontsAreRegisteredAndResolve)
{
    // registerFonts returns the registered family names; each embedded family must be among them,
    // and on failure the message lists every name that was returned.
    const QStringList families = registerFonts();
    for (const char *family : {"Onest", "Unbounded", "JetBrains Mono"})
        EXPECT_TRUE(families.contains(QString::fromLatin1(family)))
            << family << " in " << families.join(", ").toStdString();

    // Each case pairs a text style with the family and face name it must resolve to, so the weight
    // passed to V::text must pick the named face.
    struct Case {
        TextStyle style;
        const char *family;
        const char *styleName;
    } cases[] = {
        {V::text(14), "Onest", "Regular"},
        {V::text(14, std::nullopt, 500), "Onest", "Medium"},
        {V::text(14, std::nullopt, 600), "Onest", "SemiBold"},
        {V::zag(24), "Unbounded", "Medium"},
        {V::cifra(12.5), "JetBrains Mono", "Medium"},
    };
    for (const Case &c : cases) {
        // QFontInfo reports the font that was actually matched, not the one requested, so a face
        // that cannot be found shows up as a wrong family or style name.
        const QFontInfo info(c.style.font);
        EXPECT_EQ(info.family(), QString::fromLatin1(c.family));
        EXPECT_EQ(info.styleName(), QString::fromLatin1(c.styleName))
            << c.family << " " << c.style.wght;
    }
    // Sizes are logical pixels, fractional ones included.
    EXPECT_EQ(QFontInfo(V::text(14).font).pixelSize(), 14);
    // The ratio of the heights of 13.5 and 27 pixel fonts must stay near one half, so half-pixel
    // sizes scale with the size; the 0.02 tolerance absorbs rounding of the metrics.
    EXPECT_NEAR(QFontMetricsF(V::text(13.5).font).height() /
                    QFontMetricsF(V::text(27).font).height(),
                0.5, 0.02);
}

TEST_F(Themed, TextStylesCarryTheirDefaultsAndOnlyTheGivenChanges)
{
    // Given only a size, V::text yields the defaults: colour V::tekst, weight 400, line height
    // 1.45.
    const TextStyle plain = V::text(14);
    EXPECT_EQ(plain.color, QColor::fromRgba(V::tekst));
    EXPECT_EQ(plain.wght, 400);
    EXPECT_DOUBLE_EQ(plain.lineHeight, 1.45);
    // Passing std::nullopt for the colour keeps the default colour while the weight changes;
    // family and size must match the plain style.
    const TextStyle heavy = V::text(14, std::nullopt, 600);
    EXPECT_EQ(heavy.wght, 600);
    EXPECT_EQ(heavy.color, plain.color);
    EXPECT_EQ(heavy.font.family(), plain.font.family());
    EXPECT_DOUBLE_EQ(heavy.font.pointSizeF(), plain.font.pointSizeF());
    EXPECT_EQ(V::text(15, QColor::fromRgba(V::zoloto), 600).color, QColor::fromRgba(V::zoloto));

    // The zag heading style has a tighter line height and absolute, negative letter spacing.
    const TextStyle zag = V::zag(24);
    EXPECT_DOUBLE_EQ(zag.lineHeight, 1.15);
    EXPECT_EQ(zag.font.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_NEAR(zag.font.letterSpacing(), -0.3, 1.0 / 64); // Qt keeps 1/64 steps
    EXPECT_EQ(V::zag(24, QColor::fromRgba(V::svet)).color, QColor::fromRgba(V::svet));

    // Figures are tabular: every digit takes the same advance.
    const QFontMetricsF fm(V::cifra(14).font);
    // Tabular figures: with proportional digits a narrow 1 would make "1111" shorter than "8888".
    EXPECT_DOUBLE_EQ(fm.horizontalAdvance(QStringLiteral("1111")),
                     fm.horizontalAdvance(QStringLiteral("8888")));
    EXPECT_DOUBLE_EQ(V::cifra(14).lineHeight, 1.2);
}

TEST_F(Themed, ApplicationPaletteAndFont)
{
    // These are the colours apply() set for the window, selection highlight, tooltip base and
    // button text.
    const QPalette p = QApplication::palette();
    EXPECT_EQ(p.color(QPalette::Window), QColor::fromRgba(V::fon));
    // Highlight is compared with a literal ARGB value that carries its own alpha, not with a named
    // theme colour.
    EXPECT_EQ(p.color(QPalette::Highlight), QColor::fromRgba(0x55E9BC62));
    EXPECT_EQ(p.color(QPalette::ToolTipBase), QColor::fromRgba(V::panel));
    EXPECT_EQ(p.color(QPalette::ButtonText), QColor::fromRgba(V::zoloto));
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Onest"));
    // Tooltips are styled through the application style sheet, so it must contain a QToolTip rule.
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("QToolTip")));
}

TEST_F(Themed, SteklaBorderIsTheHairlineOrExactlyTheGivenColour)
{
    // No colour gives the V::kontur hairline; a given colour, translucent or opaque, must come
    // back unchanged.
    struct Case {
        std::optional<QColor> given;
        QColor expected;
    } cases[] = {
        {std::nullopt, QColor::fromRgba(V::kontur)},
        {withOpacity(V::rubin, 0.5), withOpacity(V::rubin, 0.5)},
        {QColor::fromRgba(V::zoloto), QColor::fromRgba(V::zoloto)},
    };
    for (const Case &c : cases) {
        // With no parent the panel is top level, so it can be resized and rendered on its own.
        Steklo panel(nullptr, QMargins(16, 16, 16, 16), c.given);
        panel.resize(200, 100);
        EXPECT_EQ(panel.borderColor(), c.expected);
        // The test expects pixels outside the rounded shape to read alpha 0, and edge pixels to
        // show the border blended with the fill.
        const QImage img = test::renderTransparent(panel);
        // Top edge, middle: the 1-pixel border over the glass fill.
        const QColor edge = img.pixelColor(100, 0);
        // A translucent border such as rubin at 0.5 lets the glass fill show through, so the
        // expected pixel is the border laid over V::steklo; 3 per channel allows for blending
        // error.
        const QColor want = test::over(c.expected, QColor::fromRgba(V::steklo));
        EXPECT_LE(test::channelDistance(edge, want), 3) << hex(edge) << " want " << hex(want);
        // Point (100, 50) lies well inside the border, so it must be the plain fill.
        EXPECT_LE(test::channelDistance(img.pixelColor(100, 50), QColor::fromRgba(V::steklo)), 2);
        // Radius 18: the corner is outside.
        EXPECT_EQ(img.pixelColor(1, 1).alpha(), 0);
    }
}

TEST_F(Themed, DialogIsAPanelWithRoundedCornersAndItsActionsAnswer)
{
    // Each action is given as text, a result code and an optional colour.
    Dialog dialog(
        QStringLiteral("Удалить ключ с этого устройства?"),
        new QLabel(QStringLiteral("Подписка останется, ключ можно будет вставить снова из бота.")),
        {{QStringLiteral("Оставить"), 0},
         {QStringLiteral("Удалить ключ"), 1, QColor::fromRgba(V::rubin)}});
    dialog.resize(420, 200);
    const QImage img = test::renderTransparent(dialog);
    EXPECT_EQ(img.pixelColor(1, 1).alpha(), 0);
    // The centre of the top edge is the kontur hairline over the panel colour, and (10, 100) is
    // interior panel.
    EXPECT_LE(test::channelDistance(img.pixelColor(210, 0), test::over(QColor::fromRgba(V::kontur),
                                                                       QColor::fromRgba(V::panel))),
              3);
    EXPECT_LE(rgbDistance(img.pixelColor(10, 100), QColor::fromRgba(V::panel)), 1);

    // The test relies on findChildren listing the buttons in creation order, so buttons[1] is the
    // second action.
    auto buttons = dialog.findChildren<TextButton *>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("Удалить ключ"));
    // open() shows the dialog without blocking, so the click can run next; an action with code 1
    // must end the dialog with result 1 and hide it.
    dialog.open();
    test::click(*buttons[1]);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(Themed, DialogKeepsWithinItsParentsWindowAndAnActionOfItsOwnKeepsItOpen)
{
    QWidget window;
    window.resize(420, 640);
    window.show();
    // At its natural size this label is far wider than the window; the 50-pixel minimum lets the
    // dialog squeeze it.
    auto *wide = new QLabel(QString(200, QLatin1Char('x'))); // far wider than the window
    wide->setMinimumWidth(50);                               // but it may be narrower
    int copies = 0;
    // The first action carries a callback as its fourth element; the second has none and uses
    // QDialog::Rejected as its code.
    Dialog dialog(
        QStringLiteral("Журнал подключения"), wide,
        {{QStringLiteral("Скопировать"), 0, QColor::fromRgba(V::zoloto), [&] { ++copies; }},
         {QStringLiteral("Закрыть"), QDialog::Rejected}},
        &window);
    dialog.open();
    // The dialog stays kInsetX from each side of the parent and kInsetY from its top and bottom,
    // e.g. its width is at most 420 - 2 * kInsetX.
    EXPECT_LE(dialog.width(), 420 - 2 * Dialog::kInsetX);
    EXPECT_LE(dialog.height(), 640 - 2 * Dialog::kInsetY);

    ASSERT_EQ(dialog.actionButtons().size(), 2);
    // An action with a callback runs it and leaves the dialog open; one without a callback closes
    // it with its own code.
    test::click(*dialog.actionButtons()[0]);
    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(dialog.isVisible());
    test::click(*dialog.actionButtons()[1]);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(Themed, TransientMessageFloatsAtTheBottomAndGoesByItself)
{
    QWidget window;
    window.resize(600, 400);
    window.show();
    // QPointer becomes null once the message is deleted; the first message has a 60000 ms lifetime
    // and the second 50 ms.
    QPointer<TransientMessage> first =
        TransientMessage::show(&window, QStringLiteral("Первое"), 60000);
    QPointer<TransientMessage> msg =
        TransientMessage::show(&window, QStringLiteral("Номер устройства скопирован"), 50);
    // The first message must be gone within 2 s although its own timeout is a minute, so showing a
    // second message removes it.
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }, 2000ms)); // replaced, not stacked
    ASSERT_TRUE(msg);
    // QRect::bottom is inclusive, hence the + 1: the message's lower edge is kMargin above the
    // bottom of the 400-high window.
    EXPECT_EQ(msg->geometry().bottom() + 1, 400 - TransientMessage::kMargin);
    EXPECT_GE(msg->x(), TransientMessage::kMargin);
    // The message is centred horizontally: its middle lies at 300 of the 600-wide window.
    EXPECT_EQ(msg->x() + msg->width() / 2, 300);
    // The check follows the resize at once, with no event processing, and the message must already
    // sit kMargin above the new 500-pixel bottom.
    window.resize(700, 500);
    EXPECT_EQ(msg->geometry().bottom() + 1, 500 - TransientMessage::kMargin);
    const QImage img = test::renderTransparent(*msg);
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0); // radius 12
    EXPECT_LE(rgbDistance(img.pixelColor(6, img.height() / 2), QColor::fromRgba(V::panel)), 1);
    // The message then removes itself after its 50 ms lifetime; 5 s leaves room for slow runs.
    EXPECT_TRUE(waitUntil([&] { return msg.isNull(); }, 5000ms));
}

TEST_F(Themed, TooltipsAreRoundedPanelsWithAHairline)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    // The test waits until the window is active before it asks for a tooltip.
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }, 5000ms));
    QToolTip::showText(window.mapToGlobal(QPoint(40, 40)), QStringLiteral("Скопировать номер"),
                       &window);
    QWidget *tip = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // QTipLabel is the class of the widget Qt uses to show tooltips; the loop keeps a
            // visible top-level widget of that class.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->inherits("QTipLabel") && w->isVisible())
                    tip = w;
            return tip != nullptr;
        },
        5000ms));
    const QImage img = tip->grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0); // radius 8
    // The hairline along the top: gold (the style sheet lays it over the panel's soft edge).
    const QColor hairline = img.pixelColor(img.width() / 2, 0);
    // The gold is checked loosely, red well above blue and green above blue, because the top-edge
    // pixel blends the hairline with the panel's soft edge.
    EXPECT_GT(hairline.red(), hairline.blue() + 15) << hex(hairline);
    EXPECT_GT(hairline.green(), hairline.blue()) << hex(hairline);
    // Three pixels in at mid-height lies inside the border, so it must be the panel colour.
    EXPECT_LE(rgbDistance(img.pixelColor(3, img.height() / 2), QColor::fromRgba(V::panel)), 1);
    EXPECT_EQ(QFontInfo(tip->font()).family(), QStringLiteral("Onest"));
    // Hiding the tooltip keeps it from outliving this test.
    QToolTip::hideText();
}

TEST_F(Themed, MenusGreyUnavailableItemsAndMarkTheChosenOne)
{
    QMenu menu;
    QAction *undo = menu.addAction(QStringLiteral("Undo"));
    undo->setEnabled(false);
    QAction *cut = menu.addAction(QStringLiteral("Cut"));
    QAction *copy = menu.addAction(QStringLiteral("Copy"));
    menu.popup(QPoint(100, 100));
    // Making copy the active action gives it the highlighted look that is checked below.
    menu.setActiveAction(copy);
    const QImage img = menu.grab().toImage();
    // The brightest pixel of an item's label: the colour of its glyphs' stems.
    const auto labelColour = [&](QAction *a) {
        QColor best;
        const QRect box = menu.actionGeometry(a);
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (const QColor c = img.pixelColor(x, y);
                    !best.isValid() || c.lightness() > best.lightness())
                    best = c;
        return best;
    };
    // The disabled item must be drawn near V::tusk and the enabled one near V::tekst; 24 allows
    // for anti-aliasing.
    EXPECT_LE(rgbDistance(labelColour(undo), QColor::fromRgba(V::tusk)), 24)
        << hex(labelColour(undo));
    EXPECT_LE(rgbDistance(labelColour(cut), QColor::fromRgba(V::tekst)), 24)
        << hex(labelColour(cut));
    const auto background = [&](QAction *a) {
        const QRect box = menu.actionGeometry(a);
        // The sample sits 2 pixels inside the left edge at mid-height, clear of the label text.
        return img.pixelColor(box.left() + 2, box.center().y());
    };
    EXPECT_LE(rgbDistance(background(cut), QColor::fromRgba(V::panel)), 2) << hex(background(cut));
    // The active item's background must differ from the panel by more than 12, which marks it as
    // chosen.
    EXPECT_GT(rgbDistance(background(copy), QColor::fromRgba(V::panel)), 12)
        << hex(background(copy));
    menu.close();
}

} // namespace
} // namespace tarnel
