// The configuration the core is started with, made from a node's own configuration.
// Pure functions of their arguments: no I/O, no state, no clock.
#pragma once

#include "core/types.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnel {

// Server host name -> the text of its first IPv4 address.
using ResolvedHosts = std::map<std::string, std::string>;

// A node configuration that an edit cannot work on: a member it has to change holds a value
// of the wrong kind. The message is shown to the user after "Не запустилось ядро: ".
class RunConfigException : public std::runtime_error {
  public:
    // `member`: the member's path in the node configuration ("routing.rules",
    // "outbounds[2].streamSettings.wsSettings"); empty for the configuration itself.
    // `expected`: "объектом" or "списком".
    RunConfigException(std::string member, const std::string &expected);

    const std::string &member() const { return m_member; }

  private:
    std::string m_member;
};

// The run configuration for `nodeConfig`, which is copied and never changed. Ports are
// written when given, whatever the mode; `resolvedHosts` pins server addresses in tun mode.
// Members of the node that the core would take for the builder's own are dropped first (see
// runconfig::_dropShadowingMembers); `dropped`, when given, receives their paths.
// Throws RunConfigException (see above).
nlohmann::ordered_json buildRunConfig(const nlohmann::ordered_json &nodeConfig, ConnectMode mode,
                                      std::optional<int> httpPort, std::optional<int> socksPort,
                                      const ResolvedHosts &resolvedHosts,
                                      const std::string &tunName,
                                      std::vector<std::string> *dropped = nullptr);

// The server host names of a node configuration, first-seen order, without duplicates;
// IPv4 and IPv6 literals are left out.
std::vector<std::string> serverHosts(const nlohmann::ordered_json &config);

// The texts of a node configuration that no log may show: the values (texts, or texts in a
// list) of members named like an id, a user, a password or a key ("id", "user", "pass",
// "password", "auth", "psk", "seed", "uuid", "shortId(s)", any name ending in "key"), at any
// depth. Texts shorter than 4 characters are left out, and longer ones come first.
std::vector<std::string> nodeSecrets(const nlohmann::ordered_json &config);

// The edits buildRunConfig applies to its copy, each in place.
namespace runconfig {
// The core reads its configuration with Go's JSON decoding, which matches a member name
// regardless of case, "ſ" (U+017F) and "K" (U+212A) counting as "s" and "k"; of two matching
// members the later wins. Drops every member that matches, so, a name the builder sets or
// reads without being that name ("Inbounds", "inboundſ", "routing.Rules"), at the top level
// and in the objects the edits work on, and the core's old listener sections "inbound" and
// "inboundDetour" in any spelling. Appends the paths of the dropped members to `dropped`.
void _dropShadowingMembers(nlohmann::ordered_json &config, std::vector<std::string> &dropped);
// Every rule with an "inboundTag" list also applies to the "tun" inbound.
void _addTunToInboundRules(nlohmann::ordered_json &config);
// A balancer without "fallbackTag" falls back to the first outbound its selector matches.
void _addBalancerFallback(nlohmann::ordered_json &config);
// DNS answers and destinations are IPv4 only: port-53 traffic of the adapter goes to the
// core's DNS, IPv6 to a blackhole.
void _onlyIpv4(nlohmann::ordered_json &config);
// Server host names are replaced by their resolved addresses, the names kept for TLS/transport.
void _pinServerAddresses(nlohmann::ordered_json &config, const ResolvedHosts &resolvedHosts);
void _keepServerName(nlohmann::ordered_json &outbound, const std::string &host);
} // namespace runconfig

} // namespace tarnel
