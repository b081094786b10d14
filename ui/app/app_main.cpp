#include "ui/app/app_main.h"

#include "core/async.h"
#include "core/platform_setup.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QWidget>

namespace tarnel {

int runApplication(int argc, char **argv, AppStateOptions options)
{
    preparePlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnel"));
    V::theme().apply(app);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tarnel"));
    window.resize(980, 720);
    window.show();

    // The one controller, for the whole run; the program path is not an argument.
    AppState state(QCoreApplication::arguments().mid(1), std::move(options));
    detach(state.init(), QStringLiteral("start-up"));
    return QApplication::exec();
}

} // namespace tarnel
