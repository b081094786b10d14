#include "ui/app/tarnel_main.h"

#include "ui/app/app_window.h"
#include "ui/kit/theme.h"

#include <QApplication>

namespace tarnel {

int runTarnel(QApplication &app, QStringList args, AppStateOptions options)
{
    QApplication::setApplicationName(QStringLiteral("Tarnel"));
    QApplication::setQuitOnLastWindowClosed(false); // the program lives on in the tray
    V::theme().apply(app);

    AppWindow window(args.contains(QStringLiteral("--autostart")));
    // The one controller, for the whole run.
    AppState state(args, std::move(options));
    window.attach(state);
    detach(state.init(), QStringLiteral("start-up"));
    return QApplication::exec();
}

} // namespace tarnel
