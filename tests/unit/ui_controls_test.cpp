// The shared controls: what they do when tapped and the looks their values fix.
#include "core/async.h"
#include "tests/support/ui_pixels.h"
#include "ui/kit/buttons.h"
#include "ui/kit/controls.h"
#include "ui/kit/pole.h"
#include "ui/kit/switch.h"
#include "ui/kit/theme.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace tarnel {
namespace {

using test::hex;
using test::rgbDistance;

class Controls : public testing::Test {
  protected:
    // The theme is applied once for the suite, so every colour compared below is the theme's.
    static void SetUpTestSuite() { V::theme().apply(*qApp); }
};

// Pixels of `img` inside `area` whose colour is fully that of the text (solid glyph cores).
int solidPixels(const QImage &img, const QRect &area, QRgb color, int tolerance = 8)
{
    // Counts the pixels whose colour falls within tolerance of the text colour.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Alpha above 200 keeps anti-aliased glyph edges out of the count; tolerance is
            // measured with rgbDistance.
            if (c.alpha() > 200 && rgbDistance(c, QColor::fromRgba(color)) <= tolerance)
                ++n;
        }
    return n;
}

// Smallest rectangle covering every pixel that pick accepts, built by uniting 1×1 rects; it is
// empty when none match.
QRect boundsOf(const QImage &img, const std::function<bool(QColor)> &pick)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (pick(img.pixelColor(x, y)))
                r |= QRect(x, y, 1, 1);
    return r;
}

// ---- RubinButton

TEST_F(Controls, BusyRubinButtonIgnoresTapsAndShowsOnlyTheSpinnerAtReducedOpacity)
{
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy);
        int taps = 0;
        // The arguments are the label, the action and the busy flag.
        RubinButton b(
            QStringLiteral("Вставить ключ из буфера"), [&] { ++taps; }, busy);
        b.resize(360, RubinButton::kHeight);
        test::click(b);
        EXPECT_EQ(taps, busy ? 0 : 1);

        const QImage img = test::renderTransparent(b);
        // The pill's body: opaque when idle, at opacity 0.6 when busy.
        EXPECT_NEAR(img.pixelColor(40, RubinButton::kHeight / 2).alpha(), busy ? 153 : 255, 2);
        // Ivory marks (label or spinner) stand out by their green channel on the ruby gradient.
        const QRect marks =
            boundsOf(img, [](QColor c) { return c.alpha() > 60 && c.green() > 150; });
        ASSERT_FALSE(marks.isEmpty());
        // A 20×20 box centred on the button: a spinner fits inside it, while the label is wider
        // than 100 px.
        const QRect spinnerBox(b.width() / 2 - 10, b.height() / 2 - 10, 20, 20);
        if (busy)
            EXPECT_TRUE(spinnerBox.contains(marks))
                << marks.x() << "," << marks.y() << " " << marks.width() << "x" << marks.height();
        else
            EXPECT_GT(marks.width(), 100);
    }
}

TEST_F(Controls, RubinGradientRunsFromRubyToDeepRed)
{
    RubinButton b(QStringLiteral("Войти"), {}, false);
    b.resize(400, RubinButton::kHeight);
    const QImage img = test::renderTransparent(b);
    // Row 8 is near the top of the pill; the middle pixel is checked tightly, and the two ends 10
    // rows lower more loosely.
    const int y = 8;
    EXPECT_LE(rgbDistance(img.pixelColor(200, y), QColor::fromRgba(0xFFD8243F)), 3)
        << hex(img.pixelColor(200, y));
    EXPECT_LE(rgbDistance(img.pixelColor(30, y + 10), QColor::fromRgba(0xFFFF5B73)), 12);
    EXPECT_LE(rgbDistance(img.pixelColor(370, y + 10), QColor::fromRgba(0xFF9E1228)), 12);
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0); // pill ends
}

TEST_F(Controls, HoverHighlightEasesInAndOutInsteadOfJumping)
{
    RubinButton b(
        QStringLiteral("Войти"), [] {}, false);
    b.resize(300, RubinButton::kHeight);
    // The level the highlight eases toward when only hovered; 0x14/255 is about 0.078.
    const qreal hovered = Highlight::target(true, false, false);
    EXPECT_NEAR(hovered, 0x14 / 255.0, 1e-9); // the theme's hover highlight
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&b, &enter);
    // Right after Enter the strength is still below the target, which shows it animates.
    EXPECT_LT(b.highlightStrength(), hovered);
    ASSERT_TRUE(waitUntil([&] { return qFuzzyCompare(b.highlightStrength(), hovered); }, 5000ms));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    EXPECT_GT(b.highlightStrength(), 0);
    // Checked for exactly zero, since qFuzzyCompare never matches zero.
    EXPECT_TRUE(waitUntil([&] { return b.highlightStrength() == 0; }, 5000ms));

    // A busy button shows no hover at all.
    RubinButton busy(
        QStringLiteral("Войти"), [] {}, true);
    QApplication::sendEvent(&busy, &enter);
    // Gives any animation a chance to start; a busy button must still show zero.
    QApplication::processEvents();
    EXPECT_EQ(busy.highlightStrength(), 0);
}

// ---- KonturButton

TEST_F(Controls, KonturButtonWithoutActionIsDisabledAndGreyed)
{
    int taps = 0;
    KonturButton live(
        QStringLiteral("Открыть бот"), [&] { ++taps; }, QColor::fromRgba(V::rubin));
    // An empty action leaves the button disabled, and its clicks go nowhere.
    KonturButton dead(QStringLiteral("Добавить ключ"), {}, QColor::fromRgba(V::rubin));
    for (KonturButton *b : {&live, &dead})
        b->resize(240, KonturButton::kHeight);
    test::click(live);
    test::click(dead);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(live.isEnabled());
    EXPECT_FALSE(dead.isEnabled());

    const QImage on = test::renderTransparent(live);
    const QImage off = test::renderTransparent(dead);
    // Label area inset from the border, where only glyphs can match the accent.
    const QRect label(40, 8, 160, KonturButton::kHeight - 16);
    EXPECT_GT(solidPixels(on, label, V::rubin), 10);
    // A looser tolerance of 40 would still catch a dimmed accent; finding none shows the label is
    // greyed.
    EXPECT_EQ(solidPixels(off, label, V::rubin, 40), 0);
    // Border at the top middle: accent at opacity 0.45.
    const QColor border = on.pixelColor(120, 0);
    EXPECT_LE(rgbDistance(border, QColor::fromRgba(V::rubin)), 3) << hex(border);
    EXPECT_NEAR(border.alphaF(), 0.45, 0.03);
}

// ---- Stroka

TEST_F(Controls, StrokaValueIsGoldAndTappableOnlyWithAnAction)
{
    // The value is gold only when the row has an action, mono or not; otherwise it uses tekst2.
    struct Case {
        bool withTap;
        bool mono;
        QRgb valueColor;
    } cases[] = {{false, true, V::tekst2},
                 {true, true, V::zoloto},
                 {true, false, V::zoloto},
                 {false, false, V::tekst2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "tap " << c.withTap << " mono " << c.mono);
        int taps = 0;
        Action onTap;
        if (c.withTap)
            onTap = [&] { ++taps; };
        Stroka row(QStringLiteral("Номер устройства"), QStringLiteral("4F2A-91C0"), c.mono,
                   std::nullopt, onTap);
        row.resize(400, Stroka::kHeight);
        test::click(row);
        test::click(row, QPoint(5, 5)); // the label's side is part of the row too
        EXPECT_EQ(taps, c.withTap ? 2 : 0);
        // The cursor also announces whether the row can be tapped.
        EXPECT_EQ(row.cursor().shape(), c.withTap ? Qt::PointingHandCursor : Qt::ArrowCursor);

        const QImage img = test::renderTransparent(row);
        const QRect value = row.valueRect().toAlignedRect();
        // The other colour must be absent from the value area, even with tolerance 20.
        const QRgb other = c.valueColor == V::zoloto ? V::tekst2 : V::zoloto;
        EXPECT_GT(solidPixels(img, value, c.valueColor), 5);
        EXPECT_EQ(solidPixels(img, value, other, 20), 0);
        EXPECT_GT(solidPixels(img, row.labelRect().toAlignedRect(), V::tekst2), 5);
    }
}

TEST_F(Controls, ElidedStrokaKeepsItsLabelWhole)
{
    const QString label = QStringLiteral("Почта");
    const QString value = QStringLiteral("support-team-with-a-very-long-address@tarnel.example");
    Stroka row(label, value, false, QStringLiteral("Написать письмо"), [] {});
    row.resize(900, Stroka::kHeight);
    // At 900 px the whole value fits unchanged.
    EXPECT_EQ(row.shownValue(), value);
    const QRectF wideLabel = row.labelRect();

    for (int width : {300, 160, 90}) {
        SCOPED_TRACE(width);
        row.resize(width, Stroka::kHeight);
        // The label's rect stays as it was at 900 px; only the value gives up room.
        EXPECT_EQ(row.labelRect(), wideLabel);
        EXPECT_GE(row.labelRect().width(), V::text(13.5).width(label));
        const QString shown = row.shownValue();
        // At the narrowest width nothing of the value may be shown; otherwise it is a prefix of
        // the value plus U+2026.
        if (!shown.isEmpty()) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(value.startsWith(shown.chopped(1)));
        }
        // Nothing of the value is painted over the label.
        const QImage img = test::renderTransparent(row);
        EXPECT_EQ(solidPixels(img, row.labelRect().toAlignedRect(), V::zoloto, 30), 0);
        EXPECT_GT(solidPixels(img, row.labelRect().toAlignedRect(), V::tekst2), 5);
    }
    // The minimum width covers the label's right edge, so a layout cannot squeeze the label.
    EXPECT_GE(row.minimumSizeHint().width(), int(wideLabel.right()));
}

TEST_F(Controls, StrokaTooltipShowsOnlyOverTheValue)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *row = new Stroka(QStringLiteral("Номер устройства"), QStringLiteral("4F2A-91C0"), true,
                           QStringLiteral("Скопировать номер"), [] {});
    auto *plain = new Stroka(QStringLiteral("Версия"), QStringLiteral("0.3.7"), true);
    layout->addWidget(row);
    layout->addWidget(plain);
    window.resize(400, 100);
    window.show();
    QApplication::setActiveWindow(&window);
    // Tooltips need the window to be active, so the test waits for that first.
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }, 5000ms));

    // Sends the ToolTip help event that Qt sends when the mouse rests at a point.
    auto hover = [](Stroka *w, QPoint at) {
        QHelpEvent e(QEvent::ToolTip, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &e);
    };
    const QString tip = QStringLiteral("Скопировать номер");
    auto valuePoint = [](Stroka *w) {
        // Four pixels inside the right end of the value, at mid-height.
        return QPoint(int(w->valueRect().right()) - 4, w->height() / 2);
    };

    hover(row, valuePoint(row));
    EXPECT_TRUE(
        waitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == tip; }, 5000ms));
    // Resting on the label takes the tooltip away.
    hover(row, row->labelRect().center().toPoint());
    EXPECT_TRUE(waitUntil([&] { return QToolTip::text().isEmpty(); }, 5000ms));
    // A row without a tooltip never asks for one (showing would set the text at once).
    hover(plain, valuePoint(plain));
    QApplication::processEvents();
    EXPECT_TRUE(QToolTip::text().isEmpty());
    // Hides the tooltip so later tests start without one.
    QToolTip::hideText();
}

TEST_F(Controls, StrokaValueAndTapChangeInPlace)
{
    int taps = 0;
    // No value and no action at first, so the row is not tappable.
    Stroka row(QStringLiteral("Номер устройства"), {}, true, QStringLiteral("Скопировать номер"));
    row.resize(400, Stroka::kHeight);
    // Taken while the value is empty and reused below for the pixel checks after the value
    // changes.
    const QRect value = row.valueRect().toAlignedRect();
    test::click(row);
    EXPECT_FALSE(row.isTappable());

    row.setValue(QStringLiteral("4f2a91c07d3e"));
    row.setOnTap([&] { ++taps; });
    EXPECT_EQ(row.shownValue(), QStringLiteral("4f2a91c07d3e"));
    // The accessible description follows the new value.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&row)->text(QAccessible::Description),
              QStringLiteral("4f2a91c07d3e"));
    test::click(row);
    EXPECT_EQ(taps, 1);
    EXPECT_GT(solidPixels(test::renderTransparent(row), value, V::zoloto), 10);

    // Clearing the action makes the row inert again: taps do nothing and the value falls back to
    // tekst2.
    row.setOnTap({});
    test::click(row);
    EXPECT_EQ(taps, 1);
    const QImage inert = test::renderTransparent(row);
    EXPECT_EQ(solidPixels(inert, value, V::zoloto, 30), 0);
    EXPECT_GT(solidPixels(inert, value, V::tekst2), 10);
}

// ---- Variant

TEST_F(Controls, VariantTapAnywhereChoosesItsValueThroughTheGroup)
{
    std::vector<std::optional<ConnectMode>> chosen;
    // The group starts with tun selected and reports each requested mode to the callback.
    VariantGroup group(ConnectMode::tun,
                       [&](std::optional<ConnectMode> m) { chosen.push_back(m); });
    auto *layout = new QVBoxLayout(&group);
    auto *tun = new Variant(ConnectMode::tun, QStringLiteral("Весь компьютер"),
                            QStringLiteral("Все программы и игры."));
    auto *proxy = new Variant(ConnectMode::systemProxy, QStringLiteral("Только браузеры"),
                              QStringLiteral("Без запроса разрешения."));
    layout->addWidget(tun);
    layout->addWidget(proxy);
    group.resize(400, 200);
    layout->activate();
    // The initial selection comes from the group's value, not from the order of adding.
    EXPECT_TRUE(tun->isSelected());
    EXPECT_FALSE(proxy->isSelected());

    test::click(*proxy, QPoint(proxy->width() - 5, proxy->height() - 5)); // on the subtitle's side
    test::click(*tun, QPoint(5, 5));
    // Each tap reports its own variant's mode through the group, the already selected one
    // included.
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0], ConnectMode::systemProxy);
    EXPECT_EQ(chosen[1], ConnectMode::tun);

    // Only the selected option's mark is gold.
    const QImage img = test::renderTransparent(group);
    // The leftmost 44 pixels of each variant hold its mark.
    const QRect tunMark(tun->geometry().topLeft(), QSize(44, tun->height()));
    const QRect proxyMark(proxy->geometry().topLeft(), QSize(44, proxy->height()));
    EXPECT_GT(solidPixels(img, tunMark, V::zoloto), 10);
    EXPECT_EQ(solidPixels(img, proxyMark, V::zoloto, 20), 0);

    // Outside a group a variant is inert rather than broken.
    Variant lone(ConnectMode::tun, QStringLiteral("Весь компьютер"), QString());
    lone.resize(300, 60);
    EXPECT_FALSE(lone.isSelected());
    // The click must simply return without effect.
    test::click(lone);
}

TEST_F(Controls, VariantGroupSelectionMovesTheMarkAndIsReadAsARadioButton)
{
    VariantGroup group(ConnectMode::tun, {});
    auto *layout = new QVBoxLayout(&group);
    auto *tun = new Variant(ConnectMode::tun, QStringLiteral("Весь компьютер"), QString());
    auto *proxy =
        new Variant(ConnectMode::systemProxy, QStringLiteral("Только браузеры"), QString());
    layout->addWidget(tun);
    layout->addWidget(proxy);
    group.resize(400, 120);
    group.show();
    // The accessible role is a radio button, and its checked state mirrors the group's selection.
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(tun);
    EXPECT_EQ(a->role(), QAccessible::RadioButton);
    EXPECT_TRUE(a->state().checked);

    // setSelected moves the checked state and the mark without any tap.
    group.setSelected(ConnectMode::systemProxy);
    EXPECT_TRUE(proxy->isChecked());
    EXPECT_FALSE(tun->isChecked());
    const QImage img = test::renderTransparent(group);
    EXPECT_EQ(
        solidPixels(img, QRect(tun->geometry().topLeft(), QSize(44, tun->height())), V::zoloto, 20),
        0);
    EXPECT_GT(
        solidPixels(img, QRect(proxy->geometry().topLeft(), QSize(44, proxy->height())), V::zoloto),
        10);
    // A tap asks the group; the checked state waits for the screen's answer.
    test::click(*tun);
    EXPECT_FALSE(tun->isChecked());
}

// ---- Switch

TEST_F(Controls, SwitchAsksForTheOtherStateAndShowsOnlyWhatItIsTold)
{
    std::vector<bool> asked;
    Switch sw(QStringLiteral("Подключаться при запуске"), false,
              [&](bool wanted) { asked.push_back(wanted); });
    sw.resize(360, Switch::kHeight);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&sw);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Подключаться при запуске"));
    EXPECT_TRUE(a->state().checkable);

    test::click(sw);                              // on the track
    test::click(sw, QPoint(10, sw.height() / 2)); // on the label
    // Both clicks ask for on, the opposite of the shown state, and the shown state does not change
    // by itself.
    EXPECT_EQ(asked, (std::vector<bool>{true, true}));
    EXPECT_FALSE(sw.isOn());
    EXPECT_FALSE(a->state().checked);

    // Only setOn changes what is shown, the accessible checked state included.
    sw.setOn(true);
    EXPECT_TRUE(a->state().checked);
    test::click(sw);
    EXPECT_EQ(asked.back(), false);

    // Clearing the callback disables the switch, so the next click asks for nothing.
    sw.setOnToggle({});
    test::click(sw);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_FALSE(sw.isEnabled());
}

// A switch shown in a window of its own.
struct ShownSwitch {
    QWidget window;
    // The switch is owned by the window through the layout; the window is shown, so changes
    // animate.
    Switch *sw = new Switch(QStringLiteral("Показывать уличные узлы"), false, [](bool) {});
    ShownSwitch()
    {
        (new QVBoxLayout(&window))->addWidget(sw);
        window.resize(360, 60);
        window.show();
    }
};

TEST_F(Controls, SwitchKnobTravelsOverItsDurationAndTheTrackTurnsGold)
{
    ShownSwitch shown;
    Switch *sw = shown.sw;
    auto trackFill = [&] {
        const QImage img = test::renderTransparent(*sw);
        const QRectF t = sw->trackRect();
        // One pixel left of the track's centre, a point that neither knob position covers.
        return img.pixelColor(int(t.center().x()) - 1, int(t.center().y())); // between knobs
    };
    // While off, the track is far from gold.
    EXPECT_GT(rgbDistance(trackFill(), QColor::fromRgba(V::zoloto)), 60);

    sw->setOn(true);
    EXPECT_LT(sw->knob(), 1.0) << "moves, does not jump";
    // The animation ends exactly at 1.0, so an exact compare is enough.
    ASSERT_TRUE(waitUntil([&] { return sw->knob() == 1.0; }, 2000ms));
    EXPECT_LE(rgbDistance(trackFill(), QColor::fromRgba(V::zoloto)), 3);

    // Disabled: the usual greyed look, the whole control at reduced opacity.
    sw->setOnToggle({});
    // When disabled, the whole control is drawn at kDisabledOpacity.
    const QColor faded = trackFill();
    EXPECT_NEAR(faded.alphaF(), Switch::kDisabledOpacity, 0.03);
    // Hidden, a change is not animated.
    shown.window.hide();
    sw->setOn(false);
    // Once hidden, the knob snaps straight to the new position.
    EXPECT_EQ(sw->knob(), 0.0);
}

TEST_F(Controls, SwitchMarksKeyboardFocusOnly)
{
    ShownSwitch shown;
    Switch *sw = shown.sw;
    // Keyboard focus needs an active window, so the test waits for one.
    QApplication::setActiveWindow(&shown.window);
    ASSERT_TRUE(waitUntil([&] { return shown.window.isActiveWindow(); }, 5000ms));
    // Right of the track, where only the focus ring draws.
    auto ring = [&] {
        const QImage img = test::renderTransparent(*sw);
        const QRectF t = sw->trackRect();
        int alpha = 0;
        // Scans from just right of the track to the edge along its middle row and keeps the
        // highest alpha.
        for (int x = int(t.right()) + 2; x < img.width(); ++x)
            alpha = std::max(alpha, img.pixelColor(x, int(t.center().y())).alpha());
        return alpha;
    };
    sw->setFocus(Qt::MouseFocusReason);
    // Focus from a click draws no ring; focus from Tab does.
    EXPECT_EQ(ring(), 0);
    sw->clearFocus();
    sw->setFocus(Qt::TabFocusReason);
    EXPECT_GT(ring(), 120);
}

// ---- vPole

TEST_F(Controls, PoleDecorationOutlineFollowsFocus)
{
    // vPole only returns decoration data: the hint text, its style, a radius and a paint routine.
    const PoleDecoration d = vPole(QStringLiteral("Почта"));
    EXPECT_EQ(d.hint, QStringLiteral("Почта"));
    EXPECT_EQ(d.hintStyle.color, QColor::fromRgba(V::tusk));
    EXPECT_DOUBLE_EQ(d.hintStyle.size, 14);
    EXPECT_DOUBLE_EQ(d.radius, 12);

    auto paint = [&](bool focused, bool enabled) {
        // Paints into a 200×48 transparent image, with the focused and enabled flags passed
        // straight on.
        return test::paintTransparent(QSize(200, 48), [&](QPainter &p) {
            d.paint(p, QRectF(0, 0, 200, 48), focused, enabled);
        });
    };
    // A faint white fill, mostly transparent.
    const QColor fill = QColor::fromRgba(0x0BFFFFFF);
    const QImage idle = paint(false, true);
    const QImage focused = paint(true, true);
    const QImage disabled = paint(true, false);
    // While idle, the top row is the kontur colour over the fill and the next row is fill alone,
    // so the outline is one pixel wide.
    EXPECT_LE(test::channelDistance(idle.pixelColor(100, 0),
                                    test::over(QColor::fromRgba(V::kontur), fill)),
              3);
    EXPECT_LE(test::channelDistance(idle.pixelColor(100, 1), fill), 1); // one pixel wide
    // 1.4 pixels of gold: the first row solid, the second partly.
    EXPECT_LE(rgbDistance(focused.pixelColor(100, 0), QColor::fromRgba(V::zoloto)), 2);
    EXPECT_GT(focused.pixelColor(100, 1).alpha(), fill.alpha() + 40);
    // A disabled field shows no outline even when focused.
    EXPECT_LE(test::channelDistance(disabled.pixelColor(100, 0), fill), 1);
    EXPECT_LE(test::channelDistance(idle.pixelColor(100, 24), fill), 1);
    // The corner pixel is left transparent by the 12 px radius.
    EXPECT_EQ(idle.pixelColor(0, 0).alpha(), 0);
}

TEST_F(Controls, FocusedPoleShowsGoldOutlineAndGoldCaret)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *other = new Pole(vPole(QStringLiteral("Почта")), V::text(15));
    auto *field = new Pole(vPole(QStringLiteral("Код из письма")), V::cifra(16));
    layout->addWidget(other);
    layout->addWidget(field);
    window.resize(300, 140);
    window.show();
    QApplication::setActiveWindow(&window);
    // Tab-reason focus on the second field, while the first stays unfocused for comparison.
    field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }, 5000ms));

    const QImage img = test::renderTransparent(*field);
    // The focused field's top edge is gold.
    EXPECT_LE(rgbDistance(img.pixelColor(150, 0), QColor::fromRgba(V::zoloto)), 2);
    // The caret is the only gold inside an empty field; the style's own ivory caret is gone.
    const QRect inside = field->rect().adjusted(4, 4, -4, -4);
    EXPECT_GT(solidPixels(img, inside, V::zoloto, 10), 5);
    // No ivory pixels inside the field, so the style's default caret is not drawn.
    EXPECT_EQ(solidPixels(img, inside, V::tekst, 30), 0);

    const QImage unfocused = test::renderTransparent(*other);
    EXPECT_LT(unfocused.pixelColor(150, 0).alpha(), 0x50); // the faint hairline, not solid gold
    // Its hint is drawn in the muted colour.
    EXPECT_GT(solidPixels(unfocused, unfocused.rect().adjusted(4, 4, -4, -4), V::tusk, 10), 5);
}

} // namespace
} // namespace tarnel
