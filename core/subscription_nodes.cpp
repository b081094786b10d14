// Nodes and subscription figures: properties, ordering and the cached JSON forms.
#include "core/json_read.h"
#include "core/subscription.h"
#include "core/subscription_text.h"

#include <limits>

namespace tarnel {

namespace {

// The 26 regional-indicator letters; their offset from the first one gives the matching ASCII
// letter.
constexpr char32_t kFirstFlagLetter = 0x1F1E6;
constexpr char32_t kLastFlagLetter = 0x1F1FF;

// The regional-indicator letter (a flag half) whose surrogate pair starts at `i`.
std::optional<char32_t> flagLetterAt(const QString &text, qsizetype i)
{
    // Both halves must be present. A lone high surrogate at the end, or a pair outside the range,
    // is not a flag letter.
    if (i + 1 >= text.size() || !text[i].isHighSurrogate() || !text[i + 1].isLowSurrogate())
        return std::nullopt;
    const char32_t c = QChar::surrogateToUcs4(text[i], text[i + 1]);
    if (c < kFirstFlagLetter || c > kLastFlagLetter)
        return std::nullopt;
    return c;
}

std::optional<std::int64_t> asInt64(const Json &value)
{
    // Unsigned values above the int64 maximum give nullopt rather than wrapping. Floating-point
    // numbers are never accepted, so 2.0 is rejected as well.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

// Null or absent reads as nullopt; an integer as itself; anything else is a type error.
std::optional<std::int64_t> optionalInt(const Json &object, const char *member)
{
    const auto it = object.find(member);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (const auto v = asInt64(*it))
        return v;
    // For example, "total": "5" or "total": 1.5 throws, while "total": null reads as absent.
    throw CachedFormError(std::string("cached subscription info: \"") + member +
                          "\" is not an integer");
}

const Json &requiredMember(const Json &object, const char *member, Json::value_t type)
{
    const auto it = object.find(member);
    // The member must have exactly this JSON type; for example, a number fails where a string is
    // required.
    if (it == object.end() || it->type() != type)
        throw CachedFormError(std::string("cached node: \"") + member +
                              "\" is missing or mistyped");
    return *it;
}

// The first server of one outbound's settings, when it names an address and integer port.
std::optional<Endpoint> firstServer(const Json &settings)
{
    // "vnext" wins unless it is absent or null; only then is "servers" read.
    auto list = settings.find("vnext");
    if (list == settings.end() || list->is_null())
        list = settings.find("servers");
    if (list == settings.end() || !list->is_array() || list->empty())
        return std::nullopt;
    // Only the first entry of the list is considered.
    const Json &server = list->front();
    if (!server.is_object())
        return std::nullopt;
    const auto address = server.find("address");
    const auto port = server.find("port");
    if (address == server.end() || !address->is_string() || port == server.end())
        return std::nullopt;
    // The port must be a JSON integer within int64. A string port gives no endpoint.
    const auto number = asInt64(*port);
    if (!number)
        return std::nullopt;
    return Endpoint{QString::fromStdString(address->get<std::string>()), *number};
}

} // namespace

// ---- VNode ----

std::optional<QString> VNode::country() const
{
    if (!config.is_object())
        return std::nullopt;
    const auto it = config.find("remarks");
    // Remarks that are not strings are read as their compact JSON text.
    const QString remark =
        (it == config.end() || it->is_null()) ? QString() : subtext::textForm(*it);
    return countryFromRemark(remark);
}

bool VNode::isFinland() const
{
    // Compares against a two-letter code from countryFromRemark. No flag, or more than two flag
    // letters, never matches.
    return country() == QStringLiteral("FI");
}

bool VNode::isStreet() const
{
    // The title is lowercased first, so capitalised forms of the word match too.
    return title.toLower().contains(QStringLiteral("улица"));
}

bool VNode::isAuto() const
{
    // Unlike isStreet, this match is case-sensitive.
    return title.contains(QStringLiteral("Авто"));
}

std::optional<Endpoint> VNode::endpoint() const
{
    if (!config.is_object())
        return std::nullopt;
    const auto outbounds = config.find("outbounds");
    if (outbounds == config.end() || !outbounds->is_array())
        return std::nullopt;
    // Outbounds that are not objects, or have no object settings, are skipped. The first one that
    // yields a server gives the endpoint.
    for (const Json &outbound : *outbounds) {
        if (!outbound.is_object())
            continue;
        const auto settings = outbound.find("settings");
        if (settings == outbound.end() || !settings->is_object())
            continue;
        if (auto server = firstServer(*settings))
            return server;
    }
    return std::nullopt;
}

Json VNode::toJson() const
{
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["title"] = title.toStdString();
    j["config"] = config;
    return j;
}

VNode VNode::fromJson(const Json &json)
{
    // The three members must all be present with exact types, or the whole node is rejected.
    if (!json.is_object())
        throw CachedFormError("cached node is not an object");
    VNode node;
    node.id = QString::fromStdString(
        requiredMember(json, "id", Json::value_t::string).get<std::string>());
    node.title = QString::fromStdString(
        requiredMember(json, "title", Json::value_t::string).get<std::string>());
    node.config = requiredMember(json, "config", Json::value_t::object);
    return node;
}

// ---- SubInfo ----

bool SubInfo::expired(const QDateTime &now) const
{
    // With no expiry the subscription never expires, and a time equal to now is not yet expired.
    return expire && *expire < now;
}

std::optional<std::int64_t> SubInfo::daysLeft(const QDateTime &now) const
{
    if (!expire)
        return std::nullopt;
    // On milliseconds of our own: QDateTime's difference overflows between far-apart times.
    const std::int64_t end = expire->toMSecsSinceEpoch();
    const std::int64_t start = now.toMSecsSinceEpoch();
    std::int64_t ms = 0;
    // On overflow the difference saturates: to the maximum when the end is later, otherwise to 0
    // days.
    if (__builtin_sub_overflow(end, start, &ms))
        ms = end > start ? std::numeric_limits<std::int64_t>::max() : 0;
    const std::int64_t seconds = ms / 1000; // toward zero
    // A remainder under one second, or a time already past, gives 0.
    if (seconds <= 0)
        return 0;
    // Partial days round up. For example, 129600 s (1.5 days) gives 1 + 1 = 2, and exactly 86400 s
    // gives 1.
    return seconds / 86400 + (seconds % 86400 != 0 ? 1 : 0);
}

const SubInfo &SubInfo::empty()
{
    // A single shared default instance, with no expiry and zero totals.
    static const SubInfo none;
    return none;
}

Json SubInfo::toJson() const
{
    Json j = Json::object();
    // The expiry is stored as milliseconds since the epoch, or null. fromJson reads that same form
    // back.
    j["expire"] = expire ? Json(expire->toMSecsSinceEpoch()) : Json(nullptr);
    j["total"] = total;
    j["used"] = used;
    return j;
}

SubInfo SubInfo::fromJson(const Json &json)
{
    if (!json.is_object())
        throw CachedFormError("cached subscription info is not an object");
    SubInfo info;
    if (const auto ms = optionalInt(json, "expire")) {
        // What the usage header can give: one second after the epoch at the earliest (it
        // gives none below that), and a time the calendar can hold.
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(*ms);
        // For example, an expire of 500 ms is rejected, as is a millisecond count that QDateTime
        // cannot turn into a valid time.
        if (*ms < 1000 || !when.isValid())
            throw CachedFormError("cached subscription info: \"expire\" is out of range");
        info.expire = when;
    }
    // Absent or null totals read as 0.
    info.total = optionalInt(json, "total").value_or(0);
    info.used = optionalInt(json, "used").value_or(0);
    return info;
}

// ---- The cached forms as the preferences hold them ----

QList<VNode> nodesFromCache(const QString &text)
{
    Json array;
    try {
        // The cache puts each node configuration one level deeper than the body did.
        array = readJson(text.toStdString(), kJsonDepthLimit + 1);
    } catch (const JsonFormatError &e) {
        throw CachedFormError(std::string("cached nodes: ") + e.what());
    }
    // Any element that fails VNode::fromJson throws, so the whole cache is rejected rather than
    // only part of it.
    if (!array.is_array())
        throw CachedFormError("cached nodes are not an array");
    QList<VNode> nodes;
    for (const Json &element : array)
        nodes.append(VNode::fromJson(element));
    return nodes;
}

SubInfo infoFromCache(const QString &text)
{
    try {
        // A CachedFormError from fromJson passes through unchanged; only JSON syntax errors are
        // rewrapped with this prefix.
        return SubInfo::fromJson(readJson(text.toStdString()));
    } catch (const JsonFormatError &e) {
        throw CachedFormError(std::string("cached subscription info: ") + e.what());
    }
}

// ---- Remarks and titles ----

QString cleanNodeTitle(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Every regional-indicator letter is removed, paired or not, and the remaining text is
        // trimmed.
        if (flagLetterAt(text, i)) {
            ++i; // both halves of the surrogate pair
            continue;
        }
        kept += text[i];
    }
    return subtext::trim(kept);
}

std::optional<QString> countryFromRemark(const QString &remark)
{
    QString letters;
    for (qsizetype i = 0; i < remark.size(); ++i) {
        const auto letter = flagLetterAt(remark, i);
        if (!letter)
            continue;
        // A third flag letter means more than one flag, so no single country is returned.
        if (letters.size() == 2)
            return std::nullopt;
        // For example, the letters at offsets 5 and 8 give "FI".
        letters += QLatin1Char(char('A' + (*letter - kFirstFlagLetter)));
        ++i;
    }
    if (letters.size() != 2)
        return std::nullopt;
    return letters;
}

// ---- Ordering ----

QList<VNode> autoOrder(const QList<VNode> &nodes, bool streetAllowed)
{
    QList<VNode> home, street, finland;
    for (const VNode &node : nodes) {
        // Finland is checked first, so a Finnish node with a street title still goes last.
        if (node.isFinland())
            finland << node;
        else if (node.isStreet()) {
            if (streetAllowed)
                street << node;
        } else
            home << node;
    }
    // For example, home h1 h2 h3, street s1 and finland f1 give h1 h2 s1 h3 f1. When street nodes
    // are not allowed, they are dropped entirely.
    QList<VNode> ordered = home.mid(0, 2);
    ordered << street << home.mid(2) << finland;
    return ordered;
}

QList<VNode> preferResponding(const QList<VNode> &nodes, const PingMap &pings)
{
    QList<VNode> responding, silent;
    for (const VNode &node : nodes) {
        const auto it = pings.find(node.id);
        // Only a recorded ping whose value tests false moves a node to the end. Nodes with no
        // entry count as responding, and order within each group is kept.
        if (it != pings.end() && !it->second)
            silent << node;
        else
            responding << node;
    }
    return responding << silent;
}

} // namespace tarnel
