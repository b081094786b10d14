// The application's entry point.
#include "core/app_state.h"
#include "core/async.h"
#include "core/platform_setup.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QWidget>

namespace {

// Start-up: `init`, then, when asked through TARNEL_CONNECT_ON_START=1, one connect with
// whatever nodes `init` loaded. That variable exists for the end-to-end test of the elevated
// restart, which must reach `connect` without a subscription refresh over the network; it
// does nothing the "--connect" argument does not do for a signed-in user.
QCoro::Task<> startUp(tarnel::AppState *state, bool connectNow)
{
    co_await state->init();
    if (connectNow)
        co_await state->connect();
}

} // namespace

int main(int argc, char **argv)
{
    tarnel::preparePlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnel"));
    tarnel::V::theme().apply(app);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tarnel"));
    window.resize(980, 720);
    window.show();

    // The one controller, for the whole run; the program path is not an argument.
    tarnel::AppState state(QCoreApplication::arguments().mid(1));
    tarnel::detach(startUp(&state, qEnvironmentVariable("TARNEL_CONNECT_ON_START") == u"1"),
                   QStringLiteral("start-up"));
    return QApplication::exec();
}
