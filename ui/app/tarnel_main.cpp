#include "ui/app/tarnel_main.h"

#include "ui/app/qt_tray_icon.h"
#include "ui/app/qt_window_manager.h"
#include "ui/app/tarnel_app.h"
#include "ui/app/window_setup.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QVBoxLayout>

namespace tarnel {

int runTarnel(QApplication &app, QStringList args, AppStateOptions options)
{
    QApplication::setApplicationName(QStringLiteral("Tarnel"));
    QApplication::setQuitOnLastWindowClosed(false); // the program lives on in the tray
    V::theme().apply(app);

    QWidget window;
    QtWindowManager windows(&window);
    setupWindow(windows, args.contains(QStringLiteral("--autostart")));

    // The one controller, for the whole run.
    AppState state(args, std::move(options));
    QtTrayIcon tray;
    auto *root = new TarnelApp(state, windows, tray);
    auto *frame = new QVBoxLayout(&window);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(root);
    detach(state.init(), QStringLiteral("start-up"));
    return QApplication::exec();
}

} // namespace tarnel
