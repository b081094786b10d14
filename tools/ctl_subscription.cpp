// tarnelctl key / subscription / order: the subscription parsers as the client runs them.
#include "core/json_read.h"
#include "core/subscription.h"
#include "tools/ctl.h"

#include <QFile>

#include <limits>
#include <stdexcept>

namespace tarnel::ctl {

namespace {

// One line with no indentation. Invalid UTF-8 in a text is replaced during the dump instead of
// throwing.
QByteArray jsonLine(const Json &value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace)) +
           '\n';
}

Json textOrNull(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

QString singleInput(const ParsedArgs &parsed)
{
    if (parsed.positional.size() > 1)
        throw std::invalid_argument("expected at most one input file");
    return parsed.positional.value(0);
}

// Reads the input, decodes it as UTF-8 and passes the optional userinfo value to the client's
// subscription parser.
SubscriptionResult parseInput(const QString &file, const std::optional<QString> &userinfo)
{
    return parseSubscriptionBody(QString::fromUtf8(readInput(file)), userinfo);
}

// "endpoint" is written as "host:port", or null when the node has none.
Json nodeSummary(const VNode &node)
{
    Json j = Json::object();
    j["id"] = node.id.toStdString();
    j["title"] = node.title.toStdString();
    j["country"] = textOrNull(node.country());
    j["street"] = node.isStreet();
    j["finland"] = node.isFinland();
    j["auto"] = node.isAuto();
    const auto endpoint = node.endpoint();
    j["endpoint"] =
        endpoint
            ? Json(QStringLiteral("%1:%2").arg(endpoint->host).arg(endpoint->port).toStdString())
            : Json(nullptr);
    return j;
}

// "expire" is written in milliseconds since the epoch, or null when it is unset.
Json resultSummary(const SubscriptionResult &result)
{
    Json nodes = Json::array();
    for (const VNode &node : result.nodes)
        nodes.push_back(nodeSummary(node));
    Json info = Json::object();
    info["expire"] =
        result.info.expire ? Json(result.info.expire->toMSecsSinceEpoch()) : Json(nullptr);
    info["total"] = result.info.total;
    info["used"] = result.info.used;
    Json j = Json::object();
    j["nodes"] = std::move(nodes);
    j["info"] = std::move(info);
    j["notice"] = textOrNull(result.notice);
    return j;
}

// An empty file name, which is what the order command passes when --pings is absent, gives an
// empty map. A value must be null or a whole number from 0 to INT_MAX, so -1, 1.5 and "fast" all
// throw.
PingMap readPings(const QString &file)
{
    PingMap pings;
    if (file.isEmpty())
        return pings;
    const QByteArray bytes = readInput(file);
    Json json;
    try {
        json = readJson(std::string_view(bytes.constData(), size_t(bytes.size())));
    } catch (const JsonFormatError &e) {
        throw std::runtime_error(std::string("the ping file is not JSON: ") + e.what());
    }
    if (!json.is_object())
        throw std::runtime_error("the ping file must hold a JSON object");
    for (const auto &[id, value] : json.items()) {
        if (value.is_null())
            pings[QString::fromStdString(id)] = std::nullopt;
        else if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
                 value.get<std::int64_t>() <= std::numeric_limits<int>::max())
            pings[QString::fromStdString(id)] = value.get<int>();
        else
            throw std::runtime_error("ping of " + id + " is neither milliseconds nor null");
    }
    return pings;
}

// Exits with 1 and prints nothing when the text is not read as a key; otherwise prints the token.
const Subcommand keyCommand("key", "key TEXT", [](const QStringList &args) {
    if (args.size() != 1)
        throw std::invalid_argument("expected one TEXT");
    const auto token = parseSubscriptionKey(args[0]);
    if (!token)
        return 1;
    out(token->toUtf8() + '\n');
    return 0;
});

const Subcommand subscriptionCommand("subscription", "subscription [--userinfo VALUE] [FILE]",
                                     [](const QStringList &args) {
                                         const ParsedArgs parsed =
                                             parseArgs(args, {}, {"--userinfo"});
                                         const auto result = parseInput(singleInput(parsed),
                                                                        parsed.value("--userinfo"));
                                         out(jsonLine(resultSummary(result)));
                                         return 0;
                                     });

// Orders the nodes with autoOrder, with --street passed as a flag, then applies preferResponding
// with the pings, and prints one node id per line.
const Subcommand
    orderCommand("order", "order [--street] [--pings FILE] [BODY]", [](const QStringList &args) {
        const ParsedArgs parsed = parseArgs(args, {"--street"}, {"--pings"});
        const PingMap pings = readPings(parsed.value("--pings").value_or(QString()));
        const auto result = parseInput(singleInput(parsed), std::nullopt);
        QByteArray text;
        for (const VNode &node :
             preferResponding(autoOrder(result.nodes, parsed.has("--street")), pings))
            text += node.id.toUtf8() + '\n';
        out(text);
        return 0;
    });

} // namespace

} // namespace tarnel::ctl
