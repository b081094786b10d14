// The application's entry point.
#include "core/platform_setup.h"
#include "ui/theme.h"

#include <QApplication>
#include <QWidget>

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
    return QApplication::exec();
}
