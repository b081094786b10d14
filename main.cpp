// The application's entry point.
#include "core/platform_setup.h"
#include "ui/app/tarnel_main.h"

#include <QApplication>

int main(int argc, char **argv)
{
    tarnel::preparePlatform();
    QApplication app(argc, argv);
    // The program path is not an argument.
    return tarnel::runTarnel(app, QCoreApplication::arguments().mid(1));
}
