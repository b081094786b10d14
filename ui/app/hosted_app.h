// The application inside a host program's window (the entry point of view_engine.h): the one
// AppState, the host's top-level window behind the window manager, the tray icon, and the root
// view, as AppWindow puts them together when the program has a window of its own.
#pragma once

#include "core/app_state.h"
#include "ui/app/host_window_manager.h"
#include "ui/app/qt_tray_icon.h"
#include "ui/app/tarnel_app.h"
#include "ui/app/view_engine.h"

#include <QWidget>

namespace tarnel {

class HostedApp : public QWidget {
    Q_OBJECT
  public:
    // Starts the application with the host's arguments; a start with "--autostart" leaves the
    // host's window hidden. `exit` ends the program (tests pass their own); the default ends the
    // host's message loop.
    explicit HostedApp(const ViewSetUp &setUp, AppStateOptions options = {},
                       TarnelApp::Exit exit = {});
    ~HostedApp() override;

    AppState &state() { return m_state; }
    HostWindowManager &windows() { return m_windows; }
    QtTrayIcon &tray() { return m_tray; }
    TarnelApp *root() const { return m_root; }

  private:
    AppState m_state;
    HostWindowManager m_windows;
    QtTrayIcon m_tray;
    TarnelApp *m_root;
};

} // namespace tarnel
