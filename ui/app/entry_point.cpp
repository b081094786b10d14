#include "ui/app/entry_point.h"

#include "ui/app/hosted_app.h"
#include "ui/kit/theme.h"

#include <QApplication>

namespace tarnel {

// What runTarnel does before the window, then the application in the host's window.
QWidget *makeRootView(const ViewSetUp &setUp)
{
    QApplication::setApplicationName(QStringLiteral("Tarnel"));
    QApplication::setQuitOnLastWindowClosed(false); // the program lives on in the tray
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
        V::theme().apply(*application);
    return new HostedApp(setUp);
}

} // namespace tarnel
