// tarnelctl render gallery DIR: still pictures of the painters and controls for review.
#include "tools/ctl_render.h"
#include "tools/ctl.h"

#include "ui/kit/buttons.h"
#include "ui/kit/controls.h"
#include "ui/kit/pole.h"
#include "ui/kit/switch.h"
#include "ui/kit/theme.h"
#include "ui/paint/flag.h"
#include "ui/paint/kosmos.h"
#include "ui/paint/orbit_button.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <stdexcept>

namespace tarnel::ctl {

namespace {

// Throws on a failed write. Each written path is printed on its own line to standard output, so
// the caller gets the list of files produced.
void save(const QImage &image, const QDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    if (!image.save(path, "PNG"))
        throw std::runtime_error(("cannot write " + path).toStdString());
    out((path + QLatin1Char('\n')).toUtf8());
}

// A widget rendered at scale 1 onto the window background.
QImage grab(QWidget &w)
{
    // Polishing and activating the layout first gives the widget its final style and child
    // geometry. Without this, children might be rendered before they are laid out.
    w.ensurePolished();
    if (w.layout())
        w.layout()->activate();
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    // Forcing a ratio of 1 keeps the picture in logical pixels whatever the screen's scale.
    image.setDevicePixelRatio(1);
    image.fill(QColor::fromRgba(V::fon));
    // Only DrawChildren is passed, without DrawWindowBackground, so the V::fon fill above is what
    // shows behind anything the widget leaves unpainted.
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage orbit(LinkState link, bool hovered)
{
    OrbitButton button(link, {}, 280);
    // A phase that puts the comet on the front arc with its tail visible.
    button.tickClock(0.3 / std::max(orbitSpeed(link), 0.6));
    // There is no real pointer offscreen, so the hover look is set directly.
    button.setHoveredForPicture(hovered);
    return grab(button);
}

QImage flags()
{
    constexpr int kWidth = 22;
    const QStringList codes{"DE", "RU", "NL", "FI"};
    // Each flag takes its width plus a 12-pixel gap, plus a 12-pixel left margin. For four flags:
    // 4 * (22 + 12) + 12 = 148 pixels wide.
    QImage image(codes.size() * (kWidth + 12) + 12, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromRgba(V::fon));
    int x = 12;
    for (const QString &code : codes) {
        CountryFlag flag(code, kWidth);
        // Flags are drawn at y 12 and x = 12, 46, 80, 114, since x advances by 34 each time.
        flag.render(&image, QPoint(x, 12), QRegion(), QWidget::DrawChildren);
        x += kWidth + 12;
    }
    return image;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // The label takes its font and its WindowText colour from the text style, so it matches the
    // kit's text.
    const TextStyle s = V::text(12.5, QColor::fromRgba(V::tusk));
    label->setFont(s.font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, s.color);
    label->setPalette(pal);
    return label;
}

QImage controls()
{
    // The stack-allocated sheet becomes the parent of every added widget through add, so they are
    // all deleted with it when controls returns.
    QWidget sheet;
    sheet.setFixedWidth(460);
    auto *column = new QVBoxLayout(&sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    auto add = [&](const QString &what, QWidget *w) {
        column->addWidget(caption(what, &sheet));
        w->setParent(&sheet);
        column->addWidget(w);
    };
    auto noop = [] {};

    add(QStringLiteral("RubinButton"),
        new RubinButton(QStringLiteral("Вставить ключ из буфера"), noop, false));
    add(QStringLiteral("RubinButton busy"), new RubinButton(QStringLiteral("Войти"), noop, true));
    // The immediately invoked lambdas build rows of several widgets and hand a single box to add.
    add(QStringLiteral("KonturButton zoloto / rubin / disabled"), [&] {
        auto *h = new QHBoxLayout;
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(
            new KonturButton(QStringLiteral("Открыть бот"), noop, QColor::fromRgba(V::zoloto)));
        h->addWidget(
            new KonturButton(QStringLiteral("Удалить ключ"), noop, QColor::fromRgba(V::rubin)));
        auto *v = new QVBoxLayout;
        v->setContentsMargins(0, 0, 0, 0);
        v->addLayout(h);
        v->addWidget(
            new KonturButton(QStringLiteral("Добавить ключ"), {}, QColor::fromRgba(V::zoloto)));
        auto *box = new QWidget;
        box->setLayout(v);
        return box;
    }());
    add(QStringLiteral("TextButton"), new TextButton(QStringLiteral("Войти по почте"), noop));
    add(QStringLiteral("Razdel"),
        new Razdel(QStringLiteral("Дома и по Wi-Fi"), QStringLiteral("Трафик не считается")));

    auto *about = new QWidget;
    auto *rows = new QVBoxLayout(about);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    rows->addWidget(new Stroka(QStringLiteral("Версия"), QStringLiteral("0.3.7"), true));
    rows->addWidget(new Stroka(QStringLiteral("Номер устройства"), QStringLiteral("4F2A-91C0-7D3E"),
                               true, QStringLiteral("Скопировать номер"), noop));
    auto *hovered = new Stroka(QStringLiteral("Telegram"), QStringLiteral("@tarnel_support_bot"),
                               false, QStringLiteral("Открыть бот"), noop);
    // Forces the hover highlight for the still picture, since no pointer ever enters the row.
    hovered->showHighlightFor(true, false);
    rows->addWidget(hovered);
    auto *narrow =
        new Stroka(QStringLiteral("Почта"),
                   QStringLiteral("support-team-with-a-very-long-address@tarnel.example"), false,
                   QStringLiteral("Написать письмо"), noop);
    // The fixed width of 300 forces the long address to be elided, as the caption says.
    narrow->setFixedWidth(300);
    rows->addWidget(narrow);
    add(QStringLiteral("Stroka: plain, tappable, hovered, elided (300 px) in a Steklo"),
        new Steklo(about, QMargins(14, 12, 14, 12)));

    auto *group = new VariantGroup(ConnectMode::tun, [](std::optional<ConnectMode>) {});
    auto *options = new QVBoxLayout(group);
    options->setContentsMargins(0, 0, 0, 0);
    options->addWidget(
        new Variant(ConnectMode::tun, QStringLiteral("Весь компьютер"),
                    QStringLiteral("Все программы и игры. Windows один раз спросит разрешение при "
                                   "подключении.")));
    options->addWidget(
        new Variant(ConnectMode::systemProxy, QStringLiteral("Только браузеры"),
                    QStringLiteral("Без запроса разрешения. Подойдёт, если первый способ не "
                                   "сработал.")));
    add(QStringLiteral("Variant selected / unselected in a Steklo (rubin 0.5 border)"),
        new Steklo(group, QMargins(8, 8, 8, 8), withOpacity(V::rubin, 0.5)));

    add(QStringLiteral("Switch off / on / hovered / disabled in a Steklo"), [&] {
        auto *box = new QWidget;
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        const auto toggle = [](bool) {};
        v->addWidget(new Switch(QStringLiteral("Подключаться при запуске"), false, toggle));
        v->addWidget(new Switch(QStringLiteral("Показывать уличные узлы"), true, toggle));
        auto *hovered = new Switch(QStringLiteral("Запускать вместе с Windows"), false, toggle);
        hovered->showHighlightFor(true, false);
        v->addWidget(hovered);
        // The empty callback gives the fourth switch, which the caption calls disabled.
        v->addWidget(new Switch(QStringLiteral("Запускать вместе с Windows"), true, {}));
        return new Steklo(box, QMargins(18, 8, 14, 8));
    }());

    add(QStringLiteral("vPole unfocused (empty) / focused"), [&] {
        auto *box = new QWidget;
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(new Pole(vPole(QStringLiteral("или вставьте ключ сюда")), V::cifra(13)));
        auto *focused = new Pole(vPole(QStringLiteral("Почта")), V::text(15));
        focused->setText(QStringLiteral("user@example.com"));
        v->addWidget(focused);
        return box;
    }());
    column->addStretch(1);

    // Keeps the width of 460 and takes the height from the size hint, so the grab captures the
    // whole column.
    sheet.resize(460, sheet.sizeHint().height());
    // Focus needs a shown, active window (offscreen windows are never on screen).
    sheet.show();
    // The last Pole is the second one added, the field the caption shows as focused. It needs a
    // shown, active window to take focus. The processEvents call then delivers the focus change
    // before the grab.
    QApplication::setActiveWindow(&sheet);
    const auto poles = sheet.findChildren<Pole *>();
    if (!poles.isEmpty())
        poles.last()->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    return grab(sheet);
}

int renderGallery(const QStringList &args)
{
    const ParsedArgs parsed = parseArgs(args, {}, {});
    if (parsed.positional.size() != 1)
        throw std::invalid_argument("usage: tarnelctl render gallery DIR");
    QDir dir(parsed.positional[0]);
    // Creating "." inside DIR makes DIR itself, including any missing parents.
    if (!dir.mkpath(QStringLiteral(".")))
        throw std::runtime_error(("cannot create " + dir.path()).toStdString());
    // The theme is applied to the application before any widget is built, so every picture uses
    // it.
    V::theme().apply(*qApp);

    {
        // The block limits the lifetime of this widget, so it is gone before the other pictures
        // are made.
        KosmosFon sky(new QWidget);
        sky.resize(980, 720);
        save(grab(sky), dir, QStringLiteral("kosmos.png"));
    }
    save(orbit(LinkState::off, false), dir, QStringLiteral("orbit-off.png"));
    save(orbit(LinkState::off, true), dir, QStringLiteral("orbit-off-hover.png"));
    save(orbit(LinkState::connecting, false), dir, QStringLiteral("orbit-connecting.png"));
    save(orbit(LinkState::on, false), dir, QStringLiteral("orbit-on.png"));
    save(orbit(LinkState::failed, false), dir, QStringLiteral("orbit-failed.png"));
    save(flags(), dir, QStringLiteral("flags.png"));
    save(controls(), dir, QStringLiteral("controls.png"));
    return 0;
}

int render(const QStringList &args)
{
    // For an empty list, value(0) returns an empty string. That matches no branch, so the usage
    // error is thrown.
    const QString what = args.value(0);
    const QStringList rest = args.mid(1);
    if (what == QLatin1String("gallery"))
        return renderGallery(rest);
    if (what == QLatin1String("screen"))
        return renderScreen(rest);
    // Artwork accepts exactly one DIR; any other count falls through to the usage error.
    if (what == QLatin1String("artwork") && rest.size() == 1)
        return renderArtwork(rest[0]);
    throw std::invalid_argument("usage: tarnelctl render gallery DIR | render screen --state "
                                "FILE [--size WxH] OUT.png | render artwork DIR");
}

// The gui flag makes this subcommand run under a QApplication, which the widgets and painters
// need.
const Subcommand renderCommand("render",
                               "render gallery DIR | render screen --state FILE [--size WxH] "
                               "OUT.png | render artwork DIR",
                               render, true);

} // namespace

} // namespace tarnel::ctl
