// The root view: the night sky with the caption strip, and below it the logo until start-up
// has loaded, then the login page or the shell by whether a key is stored. It also keeps the
// notification-area icon in step with the link and ends the program from its menu.
#pragma once

#include "core/async.h"
#include "core/types.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;

namespace tarnel {

class AppState;
class LogoView;
class Shell;
class TrayIcon;
class VhodPage;
class WindowManager;
struct TrayMenuItem;

// The tray's tooltip and menu for a link state.
QString trayToolTip(LinkState link);
QList<TrayMenuItem> trayMenu(LinkState link);

class TarnelApp : public QWidget {
    Q_OBJECT
  public:
    // Ends the process with the code; tests pass their own.
    using Exit = std::function<void(int code)>;

    TarnelApp(AppState &state, WindowManager &windows, TrayIcon &tray, Exit exit = {},
              QWidget *parent = nullptr);
    ~TarnelApp() override;

    // What the content area shows now: exactly one of the three is non-null and visible.
    LogoView *logo() const;
    VhodPage *vhodPage() const;
    Shell *shell() const;
    std::optional<LinkState> trayState() const { return m_trayState; }

    // The window manager's close event: the window hides, everything else stays.
    void onWindowClose();
    void onTrayMenuItemClick(const QString &key);

  private:
    void rebuild();
    QCoro::Task<> _setupTray();
    void _updateTray();
    void _showWindow();
    QCoro::Task<> _quit();

    AppState &m_state;
    WindowManager &m_windows;
    TrayIcon &m_tray;
    Exit m_exit;
    std::optional<LinkState> m_trayState;
    QStackedLayout *m_content;
    LogoView *m_logo;
    QPointer<VhodPage> m_vhod;
    QPointer<Shell> m_shell;
    bool m_quitting = false;
};

} // namespace tarnel
