/*
 * Turns a node's configuration from the service into the configuration the core runs, and reads
 * secrets and host names out of it. buildRunConfig copies the node and drops members whose
 * spelling would shadow the ones it writes. It then replaces log and inbounds for the chosen mode
 * and applies the runconfig steps in a fixed order. Lookups go through member(), so an absent or
 * mistyped member is skipped rather than created. editableMember throws RunConfigException with a
 * member path when an existing member has the wrong kind.
 */
#include "core/run_config.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

namespace tarnel {

using Json = nlohmann::ordered_json;

namespace {

// The expected-kind words that RunConfigException puts after a member path in its message. The
// first is used where an object is required, the second where a list is.
const char *const kAsObject = "объектом";
const char *const kAsList = "списком";

// Const access goes through find(): a const operator[] on a missing key is undefined.
const Json *member(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The object here is non-const, so the const_cast only undoes the overload. This form returns null
// in the same cases as the const one: a non-object or a missing key.
Json *member(Json &object, const char *key)
{
    return const_cast<Json *>(member(std::as_const(object), key));
}

// A null member counts as absent wherever this is used, so a node that writes null gets the same
// defaults as one that omits the member.
bool absentOrNull(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    return value == nullptr || value->is_null();
}

// The member `key` of `object` for changing it: a new empty value of `kind` when it is absent
// or null, the existing value when it has that kind, an error naming `path` otherwise.
Json &editableMember(Json &object, const char *key, Json::value_t kind, const std::string &path)
{
    Json *value = member(object, key);
    if (value == nullptr || value->is_null()) {
        // Adding a member to an ordered object can move the members already in it, so the result
        // comes from a fresh lookup after the assignment.
        object[key] = Json(kind);
        return object[key];
    }
    if (value->type() != kind)
        throw RunConfigException(path, kind == Json::value_t::object ? kAsObject : kAsList);
    return *value;
}

Json sniffing()
{
    return Json{{"enabled", true}, {"destOverride", {"http", "tls", "quic"}}, {"routeOnly", true}};
}

Json httpInbound(int port)
{
    return Json{{"tag", "http"},
                {"listen", "127.0.0.1"},
                {"port", port},
                {"protocol", "http"},
                {"sniffing", sniffing()}};
}

Json socksInbound(int port)
{
    return Json{{"tag", "socks"},
                {"listen", "127.0.0.1"},
                {"port", port},
                {"protocol", "socks"},
                {"settings", {{"udp", true}, {"auth", "noauth"}}},
                {"sniffing", sniffing()}};
}

Json tunInbound(const std::string &tunName)
{
    const Json settings{{"name", tunName},
                        {"desc", "Tarnel"},
                        {"mtu", 1400},
                        {"gateway", {"10.66.77.1/30", "fd66:77::1/126"}},
                        {"dns", {"1.1.1.1", "8.8.8.8"}},
                        {"autoSystemRoutingTable", {"0.0.0.0/0", "::/0"}},
                        {"autoOutboundsInterface", "auto"}};
    return Json{
        {"tag", "tun"}, {"protocol", "tun"}, {"settings", settings}, {"sniffing", sniffing()}};
}

// Calls visit(outboundIndex, outbound, entry) for every server entry: an object with a text
// "address" in the "vnext" (or else "servers") list of an outbound's "settings". Whatever
// does not fit that shape is skipped. Indices, not iterators: the visitor may change the
// outbound it is given.
template <typename J, typename Visit> void forEachServerEntry(J &config, Visit visit)
{
    // J lets one walk serve a const config (serverHosts) and a mutable one (_pinServerAddresses).
    // The member overloads return pointers of the matching constness.
    auto *outbounds = member(config, "outbounds");
    if (outbounds == nullptr || !outbounds->is_array())
        return;
    for (size_t i = 0; i < outbounds->size(); ++i) {
        auto &outbound = (*outbounds)[i];
        auto *settings = member(outbound, "settings");
        if (settings == nullptr || !settings->is_object())
            continue;
        // A null "vnext" falls back to "servers" the same way an absent one does. {"vnext": null,
        // "servers": [...]} visits servers, while {"vnext": [...], "servers": [...]} visits only
        // vnext.
        auto *list = absentOrNull(*settings, "vnext") ? member(*settings, "servers")
                                                      : member(*settings, "vnext");
        if (list == nullptr || !list->is_array())
            continue;
        for (size_t j = 0; j < list->size(); ++j) {
            auto &entry = (*list)[j];
            const auto *address = member(entry, "address");
            if (address != nullptr && address->is_string())
                visit(i, outbound, entry);
        }
    }
}

// What the regular expression "^[\d.]+$|:" matches: an IPv4 or an IPv6 literal.
bool isAddressLiteral(const std::string &address)
{
    if (address.find(':') != std::string::npos)
        return true;
    return !address.empty() && std::all_of(address.begin(), address.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.';
    });
}

// The text form of a JSON value, as a selector or a tag is compared.
std::string textOf(const Json &value)
{
    // A non-string is compared through its dump, so a numeric tag 7 matches the selector text "7".
    return value.is_string() ? value.get<std::string>() : value.dump();
}

const char *transportSettingsKey(const Json &streamSettings)
{
    // Only ws, xhttp and httpupgrade map to a settings member here. For any other network, or
    // none, _keepServerName sets no host.
    const Json *network = member(streamSettings, "network");
    if (network == nullptr || !network->is_string())
        return nullptr;
    const auto &name = network->get_ref<const std::string &>();
    if (name == "ws")
        return "wsSettings";
    if (name == "xhttp")
        return "xhttpSettings";
    if (name == "httpupgrade")
        return "httpupgradeSettings";
    return nullptr;
}

// A member name as the core's JSON decoding compares it: ASCII letters in one case, and the
// only other letters whose case folding reaches ASCII ones, "ſ" (U+017F) and "K" (U+212A).
std::string foldedName(const std::string &name)
{
    // ASCII goes through tolower, and the two special letters become 's' and 'k'. "ſettings" and
    // "SETTINGS" both give "settings". Other non-ASCII bytes are copied unchanged.
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            out += static_cast<char>(std::tolower(c));
            ++i;
        } else if (name.compare(i, 2, "\xC5\xBF") == 0) {
            out += 's';
            i += 2;
        } else if (name.compare(i, 3, "\xE2\x84\xAA") == 0) {
            out += 'k';
            i += 3;
        } else {
            out += name[i++]; // folds to nothing ASCII
        }
    }
    return out;
}

// Drops from `object` every member that matches one of `names` (in the core's way) without
// being it, and every member that matches one of `always`.
void dropMatching(Json &object, std::initializer_list<const char *> names,
                  std::initializer_list<const char *> always, const std::string &path,
                  std::vector<std::string> &dropped)
{
    if (!object.is_object())
        return;
    auto matches = [](const std::string &folded, std::initializer_list<const char *> list) {
        return std::any_of(list.begin(), list.end(),
                           [&folded](const char *n) { return folded == foldedName(n); });
    };
    for (auto it = object.begin(); it != object.end();) {
        // The key is copied because the iterator pointing at it may be erased below.
        const std::string key = it.key();
        const std::string folded = foldedName(key);
        const bool exact =
            std::any_of(names.begin(), names.end(), [&key](const char *n) { return key == n; });
        // Take names {"tag"} and always {"inbound"}. "Tag" and "TAG" fold to "tag" and are
        // dropped, while "tag" itself stays. "inbound" and "INBOUND" are both dropped. The path is
        // recorded before erase, which returns the next member.
        if ((matches(folded, names) && !exact) || matches(folded, always)) {
            dropped.push_back(path.empty() ? key : path + "." + key);
            it = object.erase(it);
        } else {
            ++it;
        }
    }
}

// Calls visit(element, path) for every element of the list `object`[key], when it is one.
template <typename Visit>
void forEachElement(Json &object, const char *key, const std::string &path, Visit visit)
{
    // The element path is path + key + "[i]", so callers pass an empty prefix or one ending in
    // ".". For example, "routing." with rules gives "routing.rules[2]".
    Json *list = member(object, key);
    if (list == nullptr || !list->is_array())
        return;
    for (size_t i = 0; i < list->size(); ++i)
        visit((*list)[i], path + key + "[" + std::to_string(i) + "]");
}

void dropShadowingInOutbound(Json &outbound, const std::string &path,
                             std::vector<std::string> &dropped)
{
    // Only the surviving exact members are searched below. A dropped "Settings" is removed with
    // everything inside it.
    dropMatching(outbound, {"tag", "settings", "streamSettings"}, {}, path, dropped);
    if (Json *settings = member(outbound, "settings")) {
        const std::string at = path + ".settings";
        dropMatching(*settings, {"vnext", "servers"}, {}, at, dropped);
        for (const char *list : {"vnext", "servers"})
            forEachElement(*settings, list, at + ".", [&](Json &entry, const std::string &p) {
                dropMatching(entry, {"address"}, {}, p, dropped);
            });
    }
    if (Json *stream = member(outbound, "streamSettings")) {
        const std::string at = path + ".streamSettings";
        dropMatching(*stream,
                     {"security", "network", "tlsSettings", "wsSettings", "xhttpSettings",
                      "httpupgradeSettings"},
                     {}, at, dropped);
        // These nested names are the ones _keepServerName fills: "serverName" under tlsSettings
        // and "host" under each transport's settings.
        if (Json *tls = member(*stream, "tlsSettings"))
            dropMatching(*tls, {"serverName"}, {}, at + ".tlsSettings", dropped);
        for (const char *transport : {"wsSettings", "xhttpSettings", "httpupgradeSettings"})
            if (Json *settings = member(*stream, transport))
                dropMatching(*settings, {"host"}, {}, at + "." + transport, dropped);
    }
}

} // namespace

RunConfigException::RunConfigException(std::string member, const std::string &expected)
    : std::runtime_error(member.empty()
                             ? std::string("ошибка в настройках узла: ожидался JSON-объект")
                             : "ошибка в настройках узла: поле «" + member + "» должно быть " +
                                   expected),
      m_member(std::move(member))
{
}

namespace runconfig {

void _dropShadowingMembers(Json &config, std::vector<std::string> &dropped)
{
    // At the top level, each exact name stays and other spellings of it go. "inbound" and
    // "inboundDetour" go in every spelling, exact included.
    dropMatching(config, {"log", "inbounds", "outbounds", "routing", "dns"},
                 {"inbound", "inboundDetour"}, "", dropped);
    if (Json *routing = member(config, "routing")) {
        dropMatching(*routing, {"rules", "balancers"}, {}, "routing", dropped);
        // rules and balancers are the lists that _addTunToInboundRules and _addBalancerFallback
        // edit, so their members are cleaned the same way.
        forEachElement(*routing, "rules", "routing.", [&](Json &rule, const std::string &path) {
            dropMatching(rule, {"inboundTag"}, {}, path, dropped);
        });
        forEachElement(*routing, "balancers", "routing.",
                       [&](Json &balancer, const std::string &path) {
                           dropMatching(balancer, {"selector", "fallbackTag"}, {}, path, dropped);
                       });
    }
    if (Json *dns = member(config, "dns"))
        dropMatching(*dns, {"servers", "queryStrategy"}, {}, "dns", dropped);
    forEachElement(config, "outbounds", "", [&](Json &outbound, const std::string &path) {
        dropShadowingInOutbound(outbound, path, dropped);
    });
}

void _addTunToInboundRules(Json &config)
{
    Json *routing = member(config, "routing");
    Json *rules = routing ? member(*routing, "rules") : nullptr;
    if (rules == nullptr || !rules->is_array())
        return;
    // A rule without an inboundTag list is left alone. A rule with ["http"] becomes ["http",
    // "tun"], and a rule already naming "tun" is not given a second one.
    for (auto &rule : *rules) {
        Json *tags = member(rule, "inboundTag");
        if (tags == nullptr || !tags->is_array())
            continue;
        if (std::find(tags->begin(), tags->end(), Json("tun")) == tags->end())
            tags->push_back("tun");
    }
}

void _addBalancerFallback(Json &config)
{
    Json *routing = member(config, "routing");
    const Json *outbounds = member(config, "outbounds");
    Json *balancers = routing ? member(*routing, "balancers") : nullptr;
    if (outbounds == nullptr || !outbounds->is_array() || balancers == nullptr ||
        !balancers->is_array())
        return;
    // For example, selector ["proxy-"] with outbound tags "direct", "proxy-1" and "proxy-2" gives
    // fallbackTag "proxy-1": the first outbound whose tag starts with the first selector element.
    // Later selector elements are not tried.
    for (auto &balancer : *balancers) {
        const Json *selector = member(balancer, "selector");
        // A balancer that already has a fallbackTag, or has no non-empty selector list, keeps its
        // settings untouched.
        if (!balancer.is_object() || !absentOrNull(balancer, "fallbackTag") ||
            selector == nullptr || !selector->is_array() || selector->empty())
            continue;
        const std::string prefix = textOf(selector->front());
        for (const auto &outbound : *outbounds) {
            if (absentOrNull(outbound, "tag"))
                continue;
            const Json &tag = *member(outbound, "tag");
            if (textOf(tag).starts_with(prefix)) {
                balancer["fallbackTag"] = tag;
                break;
            }
        }
    }
}

void _onlyIpv4(Json &config)
{
    Json *outbounds = member(config, "outbounds");
    if (outbounds == nullptr || !outbounds->is_array())
        return;
    const bool hasBlock = std::any_of(outbounds->begin(), outbounds->end(), [](const Json &o) {
        const Json *tag = member(o, "tag");
        return tag != nullptr && *tag == "block";
    });
    // A node's own "block" outbound is reused by the IPv6 rule below. "dns-out" is appended on
    // every call.
    if (!hasBlock)
        outbounds->push_back(Json{{"tag", "block"}, {"protocol", "blackhole"}});
    outbounds->push_back(Json{{"tag", "dns-out"}, {"protocol", "dns"}});

    Json &dns = editableMember(config, "dns", Json::value_t::object, "dns");
    // The node's own DNS servers are kept when it has any, but the query strategy is always
    // overwritten.
    if (absentOrNull(dns, "servers"))
        dns["servers"] = Json{"1.1.1.1", "8.8.8.8"};
    dns["queryStrategy"] = "UseIPv4";

    // `dns` may dangle from here on: adding "routing" can move config's members.
    Json &routing = editableMember(config, "routing", Json::value_t::object, "routing");
    Json &rules = editableMember(routing, "rules", Json::value_t::array, "routing.rules");
    const Json dnsFromAdapter{
        {"type", "field"}, {"inboundTag", {"tun"}}, {"port", "53"}, {"outboundTag", "dns-out"}};
    const Json noIpv6{{"type", "field"}, {"ip", {"::/0"}}, {"outboundTag", "block"}};
    // Both rules go before the node's own rules, in this order: port 53 from the tun inbound to
    // dns-out, then every IPv6 destination to block.
    rules.insert(rules.begin(), {dnsFromAdapter, noIpv6});
}

void _keepServerName(Json &outbound, const std::string &host)
{
    Json *streamSettings = member(outbound, "streamSettings");
    if (streamSettings == nullptr || !streamSettings->is_object())
        return;
    const Json *security = member(*streamSettings, "security");
    // serverName is filled only when security is exactly "tls". An existing non-null serverName is
    // kept.
    if (security != nullptr && *security == "tls") {
        Json &tls = editableMember(*streamSettings, "tlsSettings", Json::value_t::object,
                                   "streamSettings.tlsSettings");
        if (absentOrNull(tls, "serverName"))
            tls["serverName"] = host;
    }
    // The transport host is filled whether or not TLS is on.
    const char *transportKey = transportSettingsKey(*streamSettings);
    if (transportKey == nullptr)
        return;
    Json &transport = editableMember(*streamSettings, transportKey, Json::value_t::object,
                                     std::string("streamSettings.") + transportKey);
    if (absentOrNull(transport, "host"))
        transport["host"] = host;
}

void _pinServerAddresses(Json &config, const ResolvedHosts &resolvedHosts)
{
    forEachServerEntry(config, [&](size_t index, Json &outbound, Json &entry) {
        // The name is copied before the address is overwritten, because it is what _keepServerName
        // writes into serverName and host. A host missing from resolvedHosts keeps its name.
        const std::string host = entry["address"].get<std::string>();
        const auto resolved = resolvedHosts.find(host);
        if (resolved == resolvedHosts.end())
            return;
        entry["address"] = resolved->second;
        try {
            _keepServerName(outbound, host);
        } catch (const RunConfigException &e) {
            throw RunConfigException("outbounds[" + std::to_string(index) + "]." + e.member(),
                                     kAsObject);
        }
    });
}

} // namespace runconfig

Json buildRunConfig(const Json &nodeConfig, ConnectMode mode, std::optional<int> httpPort,
                    std::optional<int> socksPort, const ResolvedHosts &resolvedHosts,
                    const std::string &tunName, std::vector<std::string> *dropped)
{
    // A non-object node throws with an empty member, and the message then names no field.
    if (!nodeConfig.is_object())
        throw RunConfigException({}, kAsObject);
    Json config = nodeConfig;
    std::vector<std::string> droppedHere;
    // Dropping runs before anything is written, so the log and inbounds set below cannot be
    // removed. Without a caller's list, the dropped paths are collected locally and discarded.
    runconfig::_dropShadowingMembers(config, dropped ? *dropped : droppedHere);
    config.erase("remarks");
    // The node's log settings are replaced whole.
    config["log"] = Json{{"loglevel", "warning"}, {"access", "none"}};

    Json inbounds = Json::array();
    if (httpPort)
        inbounds.push_back(httpInbound(*httpPort));
    if (socksPort)
        inbounds.push_back(socksInbound(*socksPort));
    if (mode == ConnectMode::tun)
        inbounds.push_back(tunInbound(tunName));
    // For example, HTTP and SOCKS ports in tun mode give three inbounds, in the order http, socks,
    // tun. With no ports outside tun mode the list is empty.
    config["inbounds"] = std::move(inbounds);

    // _addTunToInboundRules runs before _onlyIpv4, so it touches only the node's own rules; the
    // rules _onlyIpv4 inserts already name "tun". In system-proxy mode the node's DNS and routing
    // get no IPv4-only additions.
    runconfig::_addTunToInboundRules(config);
    runconfig::_addBalancerFallback(config);
    if (mode != ConnectMode::systemProxy)
        runconfig::_onlyIpv4(config);
    // resolvedHosts is read only here, in tun mode.
    if (mode == ConnectMode::tun)
        runconfig::_pinServerAddresses(config, resolvedHosts);
    return config;
}

namespace {
bool namesASecret(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    static const std::set<std::string> names{"id",  "user", "pass",    "password", "auth",
                                             "psk", "seed", "shortid", "shortids", "uuid"};
    // Names are compared in lower case. "ID", "Password", "privateKey" and "publicKey" all count,
    // while "keys" does not.
    return names.contains(name) || name.ends_with("key");
}
} // namespace

std::vector<std::string> nodeSecrets(const Json &config)
{
    std::set<std::string> found;
    auto take = [&found](const Json &value) {
        // Strings shorter than four characters are not collected. Duplicates collapse in the set.
        if (value.is_string() && value.get_ref<const std::string &>().size() >= 4)
            found.insert(value.get<std::string>());
    };
    // An explicit stack: a node's depth is the service's choice.
    std::vector<const Json *> pending{&config};
    while (!pending.empty()) {
        const Json *value = pending.back();
        pending.pop_back();
        if (value->is_array()) {
            for (const Json &element : *value)
                pending.push_back(&element);
            continue;
        }
        if (!value->is_object())
            continue;
        for (auto it = value->begin(); it != value->end(); ++it) {
            // Only a string under a secret name, or a string element of a list under one, is
            // taken. Every value is still pushed, so objects below any name are searched as well.
            if (namesASecret(it.key())) {
                take(it.value());
                if (it.value().is_array())
                    for (const Json &element : it.value())
                        take(element);
            }
            pending.push_back(&it.value());
        }
    }
    std::vector<std::string> secrets(found.begin(), found.end());
    // The longer first: a secret that contains another is masked whole.
    std::sort(secrets.begin(), secrets.end(), [](const std::string &a, const std::string &b) {
        // For example, "ab12", "ab1234" and "zz99" sort as "ab1234", "ab12", "zz99". Ties in
        // length go in lexicographic order, so the result is the same on every run.
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    return secrets;
}

std::vector<std::string> serverHosts(const Json &config)
{
    std::vector<std::string> hosts;
    forEachServerEntry(config, [&](size_t, const Json &, const Json &entry) {
        // This is never null: forEachServerEntry visits only entries whose address is a string.
        const auto &address = member(entry, "address")->get_ref<const std::string &>();
        // Literals are left out. Names keep their first-seen order, and a host used by several
        // outbounds appears once.
        if (!isAddressLiteral(address) &&
            std::find(hosts.begin(), hosts.end(), address) == hosts.end())
            hosts.push_back(address);
    });
    return hosts;
}

} // namespace tarnel
