// The application as the program runs it (main's own steps and runTarnel), but with the service,
// the probes and the update mirror on loopback, for end-to-end tests of its arguments:
//   TARNEL_TEST_SERVICE  base URL of the subscription service, all four mirrors and updates
//   TARNEL_TEST_PROBE    the address that answers 204
//   TARNEL_BUILD_DIR     the build folder, whose "engine" holds the stand-in core
// Anything not on 127.0.0.1 is refused: tests never send traffic elsewhere.
#include "core/platform_setup.h"
#include "ui/app/tarnel_main.h"

#include <QApplication>
#include <QDir>
#include <QUrl>

#include <cstdio>

namespace {
bool onLoopback(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && parsed.host() == QStringLiteral("127.0.0.1");
}
} // namespace

int main(int argc, char **argv)
{
    const QString service = qEnvironmentVariable("TARNEL_TEST_SERVICE");
    const QString probe = qEnvironmentVariable("TARNEL_TEST_PROBE");
    if (!onLoopback(service) || !onLoopback(probe)) {
        std::fputs("tarnel_app_tool: TARNEL_TEST_SERVICE and TARNEL_TEST_PROBE must be "
                   "addresses on 127.0.0.1\n",
                   stderr);
        return 2;
    }
    tarnel::AppStateOptions options;
    options.subscriptionBases = QStringList(4, service);
    options.updater.bases = {service};
    options.engine.probeUrls = {probe};
    options.engine.engineDir =
        QDir(qEnvironmentVariable("TARNEL_BUILD_DIR")).filePath(QStringLiteral("engine"));
    tarnel::preparePlatform();
    QApplication app(argc, argv);
    return tarnel::runTarnel(app, QCoreApplication::arguments().mid(1), std::move(options));
}
