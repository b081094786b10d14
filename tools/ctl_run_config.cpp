// tarnelctl run-config, server-hosts: the run configuration the client would start the core
// with, and the server names it would resolve first.
#include "core/json_read.h"
#include "core/run_config.h"
#include "tools/ctl.h"

#include <QHostAddress>

#include <stdexcept>
#include <string>

namespace tarnel::ctl {
namespace {

QString singleFile(const ParsedArgs &parsed)
{
    if (parsed.positional.size() > 1)
        throw std::invalid_argument("at most one FILE");
    return parsed.positional.value(0);
}

// Through the client's own reader: a node's configuration comes from the service, so its
// nesting is bounded before the builder copies it, and an error never quotes it (it holds
// the node's credentials).
Json readNodeConfig(const QString &file)
{
    const QByteArray text = readInput(file);
    try {
        return readJson(std::string_view(text.constData(), size_t(text.size())));
    } catch (const JsonFormatError &e) {
        throw std::runtime_error(std::string("the node configuration is not JSON: ") + e.what());
    }
}

std::optional<int> portOption(const ParsedArgs &parsed, const QString &name)
{
    const auto text = parsed.value(name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int port = text->toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        throw std::invalid_argument(
            (name + " needs a port number from 1 to 65535, not " + *text).toStdString());
    return port;
}

ConnectMode modeOption(const ParsedArgs &parsed)
{
    const QString mode = parsed.value(QStringLiteral("--mode")).value_or(QString());
    if (mode == QLatin1String("tun"))
        return ConnectMode::tun;
    if (mode == QLatin1String("proxy"))
        return ConnectMode::systemProxy;
    throw std::invalid_argument("--mode must be tun or proxy");
}

ResolvedHosts resolveOptions(const ParsedArgs &parsed)
{
    ResolvedHosts resolved;
    for (const QString &pair : parsed.values(QStringLiteral("--resolve"))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        QHostAddress address;
        if (eq <= 0 || !address.setAddress(pair.mid(eq + 1)) ||
            address.protocol() != QAbstractSocket::IPv4Protocol)
            throw std::invalid_argument(("--resolve needs HOST=IPV4, not " + pair).toStdString());
        resolved[pair.left(eq).toStdString()] = pair.mid(eq + 1).toStdString();
    }
    return resolved;
}

int runConfig(const QStringList &args)
{
    const auto parsed = parseArgs(args, {},
                                  {QStringLiteral("--mode"), QStringLiteral("--http-port"),
                                   QStringLiteral("--socks-port"), QStringLiteral("--resolve"),
                                   QStringLiteral("--tun-name")});
    const ConnectMode mode = modeOption(parsed);
    const auto httpPort = portOption(parsed, QStringLiteral("--http-port"));
    const auto socksPort = portOption(parsed, QStringLiteral("--socks-port"));
    const ResolvedHosts resolved = resolveOptions(parsed);
    const std::string tunName = parsed.value(QStringLiteral("--tun-name"))
                                    .value_or(QStringLiteral("Tarnel-1000"))
                                    .toStdString();
    const Json node = readNodeConfig(singleFile(parsed));

    std::vector<std::string> dropped;
    const Json config =
        buildRunConfig(node, mode, httpPort, socksPort, resolved, tunName, &dropped);
    for (const std::string &name : dropped)
        err("tarnelctl: dropped from the node: " + QByteArray::fromStdString(name) + '\n');
    // Strict UTF-8: every text here came through the JSON parser or Qt, so a bad byte would be
    // a fault worth an error rather than a silently altered configuration.
    out(QByteArray::fromStdString(config.dump(-1, ' ', false)) + '\n');
    return 0;
}

int serverHostsCommand(const QStringList &args)
{
    const auto parsed = parseArgs(args, {}, {});
    QByteArray text;
    for (const std::string &host : serverHosts(readNodeConfig(singleFile(parsed))))
        text += QByteArray::fromStdString(host) + '\n';
    out(text);
    return 0;
}

const Subcommand runConfigCommand(
    "run-config",
    "run-config --mode tun|proxy [--http-port N] [--socks-port N] [--resolve HOST=IPV4]... "
    "[--tun-name NAME] [FILE]",
    runConfig);
const Subcommand serverHostsSubcommand("server-hosts", "server-hosts [FILE]", serverHostsCommand);

} // namespace
} // namespace tarnel::ctl
