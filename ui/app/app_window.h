// The program's window as it is put together: the top-level widget, its window manager, the
// tray icon and, once the one AppState exists, the root view inside the window.
#pragma once

#include "ui/app/qt_tray_icon.h"
#include "ui/app/qt_window_manager.h"
#include "ui/app/tarnel_app.h"

#include <QWidget>

namespace tarnel {

class AppState;

class AppWindow {
  public:
    // Applies the window options at `size` and shows the window unless `hidden`.
    explicit AppWindow(bool hidden, QSize size = {980, 720});
    ~AppWindow();
    AppWindow(const AppWindow &) = delete;
    AppWindow &operator=(const AppWindow &) = delete;

    // Puts the root view with `state` into the window. `exit` ends the program (tests pass
    // their own); the default ends the event loop with the code.
    void attach(AppState &state, TarnelApp::Exit exit = {});

    QWidget window;
    QtWindowManager windows{&window};
    QtTrayIcon tray;
    TarnelApp *root = nullptr;
};

} // namespace tarnel
