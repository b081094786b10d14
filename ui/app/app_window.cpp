/*
 * Builds the program's own top-level window from the Tarnel window options; attach later puts the
 * root TarnelApp view into it, filling it with no margins.
 */
#include "ui/app/app_window.h"

#include "ui/app/window_setup.h"

#include <QVBoxLayout>

namespace tarnel {

AppWindow::AppWindow(bool hidden, QSize size)
{
    WindowOptions options = tarnelWindowOptions();
    options.size = size;
    setupWindow(windows, options, hidden);
}

AppWindow::~AppWindow() = default;

void AppWindow::attach(AppState &state, TarnelApp::Exit exit)
{
    root = new TarnelApp(state, windows, tray, std::move(exit));
    auto *frame = new QVBoxLayout(&window);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(root);
}

} // namespace tarnel
