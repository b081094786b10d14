// tarnel-demo: the local demo service behind ./run, and the set-up of the demo client's folders.
#include "demo/client_setup.h"
#include "demo/console.h"
#include "demo/service.h"

#include <QCoreApplication>
#include <QStringList>

#include <exception>
#include <optional>
#include <stdexcept>

namespace {

using tarnel::demo::complain;
using tarnel::demo::say;

constexpr const char *kUsage =
    "usage: tarnel-demo serve --home DIR [--port N] [--site-port N] [--update-key PEM]\n"
    "       tarnel-demo prepare-client\n";

// The value after `option`, or nullopt when the option is absent.
std::optional<QString> option(const QStringList &args, const QString &name)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size())
        return std::nullopt;
    return args[at + 1];
}

quint16 portOption(const QStringList &args, const QString &name, quint16 fallback)
{
    const auto text = option(args, name);
    if (!text)
        return fallback;
    bool ok = false;
    const uint port = text->toUInt(&ok);
    if (!ok || port > 65535)
        throw std::invalid_argument((name + " takes a port number").toStdString());
    return quint16(port);
}

int serve(const QStringList &args)
{
    tarnel::demo::DemoServiceOptions options;
    options.home = option(args, QStringLiteral("--home")).value_or(QString());
    if (options.home.isEmpty())
        throw std::invalid_argument("serve needs --home DIR");
    options.port = portOption(args, QStringLiteral("--port"), TARNEL_DEMO_DEFAULT_PORT);
    options.sitePort =
        portOption(args, QStringLiteral("--site-port"), TARNEL_DEMO_DEFAULT_SITE_PORT);
    options.updateKeyFile = option(args, QStringLiteral("--update-key"))
                                .value_or(QStringLiteral(TARNEL_DEMO_DEFAULT_KEY_FILE));
    try {
        tarnel::demo::DemoService service(options);
        service.announce();
        return QCoreApplication::exec();
    } catch (const std::exception &e) {
        complain(QStringLiteral("tarnel-demo: %1").arg(QString::fromUtf8(e.what())));
        if (QString::fromUtf8(e.what()).startsWith(QStringLiteral("cannot listen")))
            complain(QStringLiteral(
                "Another program holds that port (another ./run?). Stop it, or build the demo "
                "with other ports: cmake -B build-demo -DTARNEL_DEMO_PORT=N "
                "-DTARNEL_DEMO_SITE_PORT=M"));
        return 1;
    }
}

int prepareClient()
{
    for (const QString &line : tarnel::demo::prepareDemoClient())
        say(line);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    try {
        if (args.value(0) == u"serve")
            return serve(args.mid(1));
        if (args.value(0) == u"prepare-client" && args.size() == 1)
            return prepareClient();
    } catch (const std::invalid_argument &e) {
        complain(QStringLiteral("tarnel-demo: %1").arg(QString::fromUtf8(e.what())));
    } catch (const std::exception &e) {
        complain(QStringLiteral("tarnel-demo: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    complain(QString::fromLatin1(kUsage).trimmed());
    return 2;
}
