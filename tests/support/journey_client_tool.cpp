// The program as the demo build makes it, for the journeys in a real window: the real window,
// root view and AppState, with every service address on the demo service whose folder is the
// one argument (its ready file), and a short watchdog period so that a lost node is noticed
// within seconds. The product's entry point has no such switch; this program is built with
// the tests only.
//
// It also tells the test what is on screen: each line "screen" on its standard input is
// answered on its standard output with one line per visible widget or menu entry that has
// an accessible name ("top-level title<TAB>class<TAB>x,y,w,h<TAB>on|off<TAB>name", screen
// coordinates, on = enabled), then a line ".". The test clicks and types through the X server.
#include "core/platform_setup.h"
#include "ui/app/tarnel_main.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSocketNotifier>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <unistd.h>

using namespace tarnel;

namespace {

QString line(QWidget *top, const char *kind, QRect r, bool enabled, const QString &name)
{
    return QStringLiteral("%1\t%2\t%3,%4,%5,%6\t%7\t%8\n")
        .arg(top->windowTitle(), QLatin1String(kind))
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .arg(enabled ? QStringLiteral("on") : QStringLiteral("off"), name.simplified());
}

QString screen()
{
    QString out;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        QList<QWidget *> widgets{top};
        widgets += top->findChildren<QWidget *>();
        for (QWidget *w : widgets) {
            // Only what can be seen: shown, and not scrolled or clipped away.
            const QRegion seen = w->visibleRegion();
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            if (!w->isVisible() || seen.isEmpty() || !a || a->text(QAccessible::Name).isEmpty())
                continue;
            const QRect r = seen.boundingRect().translated(w->mapToGlobal(QPoint(0, 0)));
            out += line(top, w->metaObject()->className(), r, w->isEnabled(),
                        a->text(QAccessible::Name));
        }
        if (auto *menu = qobject_cast<QMenu *>(top))
            for (QAction *action : menu->actions())
                if (!action->isSeparator())
                    out +=
                        line(top, "QAction", menu->actionGeometry(action).translated(menu->pos()),
                             action->isEnabled(), action->text());
    }
    return out + QStringLiteral(".\n");
}

AppStateOptions demoOptions(const QString &demoHome)
{
    QFile ready(QDir(demoHome).filePath(QStringLiteral("ready.json")));
    if (!ready.open(QIODevice::ReadOnly))
        qFatal("no ready file of the demo service in %s", qPrintable(demoHome));
    const auto json = nlohmann::json::parse(ready.readAll().toStdString());
    const auto text = [&](const char *name) {
        return QString::fromStdString(json.value(name, std::string()));
    };
    const QString service = text("service");
    AppStateOptions o;
    o.subscriptionBases = QStringList(4, service);
    o.engine.engineDir =
        QDir(qEnvironmentVariable("TARNEL_BUILD_DIR")).filePath(QStringLiteral("engine"));
    o.engine.probeUrls = {service + QStringLiteral("/generate_204"),
                          text("site") + QStringLiteral("generate_204")};
    o.updater.bases = {service, service};
    o.updater.publicKey = text("updateKey");
    o.timings.watchdogPeriod = 3s;
    o.timings.watchdogProbeSpacing = 1s;
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    preparePlatform();
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2)
        qFatal("usage: journey_client_tool DEMO_SERVICE_HOME");

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            if (pending.left(end) != "screen")
                continue;
            const QByteArray answer = screen().toUtf8();
            std::fwrite(answer.data(), 1, size_t(answer.size()), stdout);
            std::fflush(stdout);
        }
    });
    return runTarnel(app, {}, demoOptions(args[1]));
}
