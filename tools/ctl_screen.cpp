// tarnelctl render screen / dump screen: any screen of the application from a state file.
#include "tools/ctl_screen.h"

#include "tools/ctl.h"
#include "tools/ctl_render.h"
#include "ui/app/app_window.h"
#include "ui/kit/accessible.h"
#include "ui/kit/theme.h"
#include "ui/nastroyki/nastroyki_page.h"
#include "ui/nastroyki/zhurnal_dialog.h"
#include "ui/shell/shell.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPainter>

namespace tarnel::ctl {

namespace {

// Points the preferences file and the run-file directory into `dir`, which the constructor passes
// as its temporary directory; the log base callback always yields no path.
AppStateOptions previewOptions(const QString &dir)
{
    AppStateOptions o;
    o.preferencesPath = dir + QStringLiteral("/preferences.json");
    o.engine.logBase = [] { return std::optional<QString>(); };
    o.engine.runFileDir = dir;
    return o;
}

// With no --size the window is 980x720. "980x720" splits on 'x' into two parts and passes; "980"
// alone leaves okH false, and "980x720x1" has three parts, so h stays 0 and okH false; both throw,
// as does any side below 1 or above 8000.
QSize parseSize(const std::optional<QString> &text)
{
    if (!text)
        return {980, 720};
    const QStringList parts = text->split(QLatin1Char('x'));
    bool okW = false;
    bool okH = false;
    const int w = parts.value(0).toInt(&okW);
    const int h = parts.size() == 2 ? parts[1].toInt(&okH) : 0;
    if (!okW || !okH || w < 1 || h < 1 || w > 8000 || h > 8000)
        throw std::invalid_argument("--size must be WIDTHxHEIGHT, for example 980x720");
    return {w, h};
}

// The settings page's own state: the device number as read, and a dialog opened over it.
void applyNastroyki(NastroykiPage &page, const ScreenExtras &extras)
{
    page.showDeviceNumber(extras.deviceNumber);
    if (!extras.dialog)
        return;
    // Any name other than "log" or "licenses" opens the remove-key dialog; the state-file setter
    // for "dialog" accepts only these three names.
    const auto which = *extras.dialog == u"log"        ? NastroykiPage::Opened::log
                       : *extras.dialog == u"licenses" ? NastroykiPage::Opened::licenses
                                                       : NastroykiPage::Opened::removeKey;
    page.openForPreview(which, ZhurnalSource::fixed(extras.log, extras.logPath));
}

} // namespace

// The theme goes onto the application before any widget exists. The AppState must exist before
// loadScreenState fills it, and the window is attached only after the state and extras are loaded.
ScreenPreview::ScreenPreview(const QByteArray &stateFile, QSize size)
{
    V::theme().apply(*qApp);
    m_state = std::make_unique<AppState>(QStringList{}, previewOptions(m_dir.path()));
    m_extras = loadScreenState(stateFile, *m_state);
    m_window = std::make_unique<AppWindow>(false, size);
    m_window->window.setMinimumSize(0, 0); // any size may be asked for
    m_window->window.resize(size);
    // The callback takes an int and ignores it.
    m_window->attach(*m_state, [](int) {});
    // shell() may return null; then neither the page number nor the settings extras from the state
    // file are applied.
    if (Shell *shell = m_window->root->shell()) {
        shell->setPage(m_extras.page);
        applyNastroyki(*shell->nastroyki(), m_extras);
    }
    // The login form state is applied only when the root has a login page and the state file gave
    // a "login" object.
    if (VhodPage *vhod = m_window->root->vhodPage(); vhod && m_extras.login)
        vhod->setFormState(*m_extras.login);
    settle();
}

ScreenPreview::~ScreenPreview() = default;

// Three rounds of delivering posted events and then processing events, so work queued while an
// earlier round ran also gets handled before anything is read or painted.
void ScreenPreview::settle()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// Settles again before painting. The image is the window's size at a pixel ratio of 1, one image
// pixel per widget pixel, and is filled with the theme background first so transparent areas show
// that colour.
QImage ScreenPreview::render()
{
    settle();
    QWidget &window = m_window->window;
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(QColor::fromRgba(V::fon));
    window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // An open dialog floats over the window, centred, as the window system would show it.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (!dialog || !dialog->isVisible())
            continue;
        QPainter p(&image);
        // Each visible dialog first dims everything under it with black at alpha 110 of 255. For a
        // 980x720 image and a 400x300 dialog, the dialog is drawn at (290, 210).
        p.fillRect(image.rect(), QColor(0, 0, 0, 110));
        const QPoint at((image.width() - dialog->width()) / 2,
                        (image.height() - dialog->height()) / 2);
        dialog->render(&p, at, QRegion(), QWidget::DrawChildren);
    }
    return image;
}

// The main window's texts come first, then those of each visible dialog, in the order
// topLevelWidgets lists them.
QStringList ScreenPreview::texts() const
{
    QStringList out = accessibleTexts(&m_window->window);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
            out << accessibleTexts(dialog);
    return out;
}

namespace {

struct ScreenArgs {
    QByteArray state;
    QSize size;
    QString out;
};

// `wantsOutput` sets how many positional arguments are allowed: one (the PNG path) for render,
// none for dump. A missing --state or any other count throws the given usage text.
ScreenArgs screenArgs(const QStringList &args, bool wantsOutput, const char *usage)
{
    const ParsedArgs parsed =
        parseArgs(args, {}, {QStringLiteral("--state"), QStringLiteral("--size")});
    const qsizetype positional = wantsOutput ? 1 : 0;
    if (!parsed.value(QStringLiteral("--state")) || parsed.positional.size() != positional)
        throw std::invalid_argument(usage);
    return {readInput(*parsed.value(QStringLiteral("--state"))),
            parseSize(parsed.value(QStringLiteral("--size"))),
            wantsOutput ? parsed.positional[0] : QString()};
}

// The first argument must be "screen"; everything after it goes to screenArgs.
int dump(const QStringList &args)
{
    if (args.value(0) != QLatin1String("screen"))
        throw std::invalid_argument("usage: tarnelctl dump screen --state FILE [--size WxH]");
    const ScreenArgs a =
        screenArgs(args.mid(1), false, "usage: tarnelctl dump screen --state FILE [--size WxH]");
    ScreenPreview preview(a.state, a.size);
    out((preview.texts().join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return 0;
}

const Subcommand dumpCommand("dump", "dump screen --state FILE [--size WxH]", dump, true);

} // namespace

// Prints the written path on success; a failed save throws runtime_error naming the path.
int renderScreen(const QStringList &args)
{
    const ScreenArgs a =
        screenArgs(args, true, "usage: tarnelctl render screen --state FILE [--size WxH] OUT.png");
    ScreenPreview preview(a.state, a.size);
    if (!preview.render().save(a.out, "PNG"))
        throw std::runtime_error(("cannot write " + a.out).toStdString());
    out((a.out + QLatin1Char('\n')).toUtf8());
    return 0;
}

} // namespace tarnel::ctl
