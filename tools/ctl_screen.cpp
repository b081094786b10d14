// tarnelctl render screen / dump screen: any screen of the application from a state file.
#include "tools/ctl_screen.h"

#include "tools/ctl.h"
#include "tools/ctl_render.h"
#include "ui/app/qt_window_manager.h"
#include "ui/app/tarnel_app.h"
#include "ui/app/window_setup.h"
#include "ui/kit/theme.h"
#include "ui/shell/shell.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

namespace tarnel::ctl {

namespace {

// The preview has no notification area; the tray's calls go nowhere.
class SilentTray : public TrayIcon {
  public:
    void setIcon(const QString &) override {}
    void setToolTip(const QString &) override {}
    void setMenu(const QList<TrayMenuItem> &) override {}
    void popUpMenu() override {}
    void remove() override {}
};

AppStateOptions previewOptions(const QString &dir)
{
    AppStateOptions o;
    o.preferencesPath = dir + QStringLiteral("/preferences.json");
    o.engine.logBase = [] { return std::optional<QString>(); };
    o.engine.runFileDir = dir;
    return o;
}

void walk(QAccessibleInterface *a, QStringList &out)
{
    if (!a || a->state().invisible)
        return;
    if (auto *w = qobject_cast<QWidget *>(a->object()); w && !w->isVisible())
        return;
    if (a->role() == QAccessible::EditableText) {
        const QString value = a->text(QAccessible::Value);
        out << (value.isEmpty() ? a->text(QAccessible::Name) : value);
        return;
    }
    const QString name = a->text(QAccessible::Name);
    if (!name.isEmpty())
        out << name;
    const QString description = a->text(QAccessible::Description);
    if (!description.isEmpty() && description != name)
        out << description;
    for (int i = 0; i < a->childCount(); ++i)
        walk(a->child(i), out);
}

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

} // namespace

ScreenPreview::ScreenPreview(const QByteArray &stateFile, QSize size)
{
    V::theme().apply(*qApp);
    m_state = std::make_unique<AppState>(QStringList{}, previewOptions(m_dir.path()));
    m_extras = loadScreenState(stateFile, *m_state);
    m_window = std::make_unique<QWidget>();
    m_windows = std::make_unique<QtWindowManager>(m_window.get());
    m_tray = std::make_unique<SilentTray>();
    WindowOptions options = tarnelWindowOptions();
    options.size = size;
    options.minimumSize = {0, 0};
    m_windows->apply(options);
    m_root = new TarnelApp(*m_state, *m_windows, *m_tray, [](int) {});
    auto *frame = new QVBoxLayout(m_window.get());
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(m_root);
    if (Shell *shell = m_root->shell())
        shell->setPage(m_extras.page);
    m_window->show();
    settle();
}

ScreenPreview::~ScreenPreview() = default;

void ScreenPreview::settle()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

QImage ScreenPreview::render()
{
    settle();
    QImage image(m_window->size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(QColor::fromRgba(V::fon));
    m_window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // An open dialog floats over the window, centred, as the window system would show it.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (!dialog || !dialog->isVisible())
            continue;
        QPainter p(&image);
        p.fillRect(image.rect(), QColor(0, 0, 0, 110));
        const QPoint at((image.width() - dialog->width()) / 2,
                        (image.height() - dialog->height()) / 2);
        dialog->render(&p, at, QRegion(), QWidget::DrawChildren);
    }
    return image;
}

QStringList ScreenPreview::texts() const
{
    QStringList out;
    walk(QAccessible::queryAccessibleInterface(m_window.get()), out);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
            walk(QAccessible::queryAccessibleInterface(dialog), out);
    return out;
}

namespace {

struct ScreenArgs {
    QByteArray state;
    QSize size;
    QString out;
};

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
