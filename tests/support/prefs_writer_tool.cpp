// Writes the preferences store in an endless loop, alternating between two contents, so a
// test can kill it at any moment: prefs_writer_tool FILE
#include "core/preferences.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tarnel::Preferences prefs(QCoreApplication::arguments().value(1));
    // Large values make each write take long enough for kills to land inside it.
    const QString a(200000, QLatin1Char('a'));
    const QString b(300000, QLatin1Char('b'));
    for (unsigned i = 0;; ++i) {
        prefs.put(QStringLiteral("value"), ((i & 1) ? a : b).toStdString());
        if (i == 0)
            fputs("ready\n", stdout), fflush(stdout);
    }
}
