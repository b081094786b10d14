/*
 * Builds the root view and keeps it in step with the AppState. The constructor lays out the
 * caption strip above a stacked content area that starts on the logo page. It wires the window
 * manager's close request and the tray's presses and menu to handlers. Each state change updates
 * the tray first and then rebuild, which swaps between the login page and the shell once the state
 * is ready. Quitting from the tray disconnects the link before the exit callback ends the program.
 */
#include "ui/app/tarnel_app.h"

#include "core/app_state.h"
#include "ui/app/caption_strip.h"
#include "ui/app/window_services.h"
#include "ui/kit/assets.h"
#include "ui/kit/logo_view.h"
#include "ui/paint/kosmos.h"
#include "ui/shell/shell.h"
#include "ui/vhod/vhod_page.h"

#include <QCoreApplication>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tarnel {

QString trayToolTip(LinkState link)
{
    switch (link) {
    case LinkState::off:
        return QStringLiteral("Tarnel: отключено");
    case LinkState::connecting:
        return QStringLiteral("Tarnel: подключаем");
    case LinkState::on:
        return QStringLiteral("Tarnel: подключено");
    case LinkState::failed:
        break;
    }
    return QStringLiteral("Tarnel: не подключилось");
}

QList<TrayMenuItem> trayMenu(LinkState link)
{
    // A link that is still connecting counts as up, so the toggle entry shows the same label as
    // for an established link.
    const bool up = link == LinkState::on || link == LinkState::connecting;
    // onTrayMenuItemClick matches on the keys, not on the labels.
    return {
        {QStringLiteral("show"), QStringLiteral("Открыть Tarnel")},
        {QStringLiteral("toggle"), up ? QStringLiteral("Отключить") : QStringLiteral("Подключить")},
        {QStringLiteral("refresh"), QStringLiteral("Обновить подписку")},
        {},
        {QStringLiteral("quit"), QStringLiteral("Выйти")}};
}

TarnelApp::TarnelApp(AppState &state, WindowManager &windows, TrayIcon &tray, Exit exit,
                     QWidget *parent)
    : QWidget(parent), m_state(state), m_windows(windows), m_tray(tray),
      m_exit(exit ? std::move(exit) : Exit([](int code) { QCoreApplication::exit(code); }))
{
    auto *column = new QWidget;
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(new CaptionStrip(windows, column));
    m_content = new QStackedLayout;
    rows->addLayout(m_content, 1);
    m_logo = new LogoView(assets::logo(), LogoView::Fix::width, 260);
    auto *logoArea = new QWidget;
    auto *centred = new QVBoxLayout(logoArea);
    centred->addWidget(m_logo, 0, Qt::AlignCenter);
    // The logo page is index 0 of the stack, which is how logo() tells whether it is showing.
    m_content->addWidget(logoArea);

    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(new KosmosFon(column, this));

    connect(&m_windows, &WindowManager::closeRequested, this, &TarnelApp::onWindowClose);
    connect(&m_tray, &TrayIcon::leftPressed, this, &TarnelApp::_showWindow);
    // A right press opens the tray's own menu directly, without going through this view.
    connect(&m_tray, &TrayIcon::rightPressed, &m_tray, &TrayIcon::popUpMenu);
    connect(&m_tray, &TrayIcon::menuItemChosen, this, &TarnelApp::onTrayMenuItemClick);
    // The tray follows the link before the screens rebuild, in the order they registered.
    connect(&m_state, &AppState::changed, this, &TarnelApp::_updateTray);
    connect(&m_state, &AppState::changed, this, &TarnelApp::rebuild);
    detach(_setupTray(), QStringLiteral("tray set-up"));
    rebuild();
}

TarnelApp::~TarnelApp() = default;

LogoView *TarnelApp::logo() const
{
    return m_content->currentIndex() == 0 ? m_logo : nullptr;
}

VhodPage *TarnelApp::vhodPage() const
{
    return m_vhod;
}

Shell *TarnelApp::shell() const
{
    return m_shell;
}

// The content follows `ready` and `token`; a page that is no longer wanted goes, so that a
// new sign-in starts from a fresh login page or shell.
void TarnelApp::rebuild()
{
    // Until start-up has loaded, the logo stays, and changes arriving earlier are ignored.
    if (!m_state.ready)
        return;
    QWidget *wanted = nullptr;
    if (m_state.token) {
        // The other page is deleted on a later turn of the event loop; after that its QPointer
        // reads null, and the next switch makes a fresh page.
        if (m_vhod)
            m_vhod->deleteLater();
        if (!m_shell)
            m_content->addWidget(m_shell = new Shell(m_state));
        wanted = m_shell;
    } else {
        if (m_shell)
            m_shell->deleteLater();
        if (!m_vhod)
            m_content->addWidget(m_vhod = new VhodPage(m_state));
        wanted = m_vhod;
    }
    m_content->setCurrentWidget(wanted);
}

QCoro::Task<> TarnelApp::_setupTray()
{
    m_tray.setIcon(assets::trayIcon());
    _updateTray();
    co_return;
}

void TarnelApp::_updateTray()
{
    const LinkState s = m_state.link;
    // Changes that keep the same link state leave the tray alone; m_trayState starts empty, so the
    // first call always sets the tooltip and the menu.
    if (m_trayState == s)
        return;
    m_trayState = s;
    m_tray.setToolTip(trayToolTip(s));
    m_tray.setMenu(trayMenu(s));
}

void TarnelApp::_showWindow()
{
    m_windows.show();
    m_windows.focus();
}

void TarnelApp::onWindowClose()
{
    m_windows.hide();
}

void TarnelApp::onTrayMenuItemClick(const QString &key)
{
    // Keys other than these four are ignored.
    if (key == QLatin1String("show"))
        _showWindow();
    else if (key == QLatin1String("toggle"))
        detach(m_state.toggle(), QStringLiteral("toggle"));
    else if (key == QLatin1String("refresh"))
        detach([](AppState *s) -> QCoro::Task<> { co_await s->updateSubscription(); }(&m_state),
               QStringLiteral("updateSubscription"));
    else if (key == QLatin1String("quit"))
        detach(_quit(), QStringLiteral("quit"));
}

QCoro::Task<> TarnelApp::_quit()
{
    // A second quit while the first is still waiting on disconnect does nothing.
    if (m_quitting)
        co_return;
    m_quitting = true;
    // The view may be destroyed while disconnect is awaited; the guard stops the steps below from
    // touching it then.
    QPointer<TarnelApp> self(this);
    // The program ends even when stopping the link failed; the failure is reported.
    try {
        co_await m_state.disconnect();
    } catch (...) {
        detachedErrorHandler()(std::current_exception(), QStringLiteral("disconnect before exit"));
    }
    if (!self)
        co_return;
    m_tray.remove();
    // With prevention off, a close from here on goes through instead of raising closeRequested.
    m_windows.setPreventClose(false);
    m_exit(0);
}

} // namespace tarnel
