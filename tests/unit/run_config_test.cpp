/*
 * Tests buildRunConfig, which turns a node's JSON into the configuration the core runs, and
 * serverHosts, which lists the names of a node's servers. Whole expected results are compared as
 * compact dumps of ordered JSON, so member order and value kinds both count. Table-driven edit
 * cases probe single members through JSON pointers. Mistyped members must raise RunConfigException
 * naming the member, and members spelt only differently are reported through the dropped list.
 * Each build also checks that the input node is unchanged. The last test feeds a built
 * configuration to a core executable in test mode and is skipped when none is found.
 */
#include "core/run_config.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tarnel;
using Json = nlohmann::ordered_json;

namespace {

// Json::parse throws on malformed text, so a typo in a table literal ends the test with a parse
// error rather than a misleading mismatch.
Json parse(const char *text)
{
    return Json::parse(text);
}

// Compact text: equal texts mean equal members, member order and kinds (1400 vs "1400").
std::string compact(const Json &json)
{
    // Dumping without an indent gives one line with no spaces, the same form as the hand-written
    // expected strings.
    return json.dump();
}

// Defaults give no HTTP or SOCKS port and no resolved hosts. They also supply the fixed TUN
// interface name that the expected texts quote.
Json build(const Json &node, ConnectMode mode, std::optional<int> http = std::nullopt,
           std::optional<int> socks = std::nullopt, const ResolvedHosts &resolved = {},
           const std::string &tunName = "Tarnel-4321")
{
    return buildRunConfig(node, mode, http, socks, resolved, tunName);
}

// A node as the service sends it: its own log and inbounds, a TLS websocket vless server
// reached by name, its own DNS and routing.
const char *const kRealisticNode = R"({
  "remarks": "🇩🇪 Франкфурт",
  "log": {"loglevel": "debug"},
  "inbounds": [{"tag": "socks-in", "port": 10808, "protocol": "socks"}],
  "outbounds": [
    {"tag": "proxy", "protocol": "vless",
     "settings": {"vnext": [{"address": "de1.example.net", "port": 443,
                             "users": [{"id": "9b0c1e2a", "encryption": "none"}]}]},
     "streamSettings": {"network": "ws", "security": "tls",
                        "tlsSettings": {"allowInsecure": false},
                        "wsSettings": {"path": "/ws"}},
     "mux": {"enabled": false, "concurrency": -1}},
    {"tag": "direct", "protocol": "freedom"}
  ],
  "routing": {"domainStrategy": "AsIs",
              "rules": [{"type": "field", "inboundTag": ["socks-in"], "outboundTag": "proxy"}]},
  "dns": {"servers": ["9.9.9.9"]}
})";

// Every inbound the builder writes carries this object, members in this order. The expected
// strings hold SNIFF in its place to stay readable.
const char *const kSniffing =
    R"({"enabled":true,"destOverride":["http","tls","quic"],"routeOnly":true})";

// Each search starts again from the front, which ends because the inserted sniffing text contains
// no "SNIFF".
std::string withSniffing(std::string text)
{
    const std::string marker = "SNIFF";
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker))
        text.replace(at, marker.size(), kSniffing);
    return text;
}

// One mode's whole build: the arguments given to the builder and the exact compact text it must
// produce.
struct WholeCase {
    const char *name;
    ConnectMode mode;
    // Ports for the HTTP and SOCKS inbounds; nullopt leaves that inbound out.
    std::optional<int> http, socks;
    // Server names mapped to addresses, used only where the mode pins servers to addresses.
    ResolvedHosts resolved;
    std::string expected; // compact, SNIFF stands for the sniffing object
};

// In browsersOnly, the node's log is replaced and its inbounds and remarks are dropped. HTTP and
// SOCKS inbounds on loopback appear, the server keeps its name, and the node's proxy rule gains
// "tun". In wholeComputer, a TUN inbound replaces them all. The vnext address becomes the resolved
// address, while TLS serverName and the ws host take the name. Block and dns-out outbounds are
// appended, the two rules go first, and the node's DNS servers are kept with queryStrategy UseIPv4
// added after them.
const WholeCase kWholeCases[] = {
    {"browsersOnly",
     ConnectMode::systemProxy,
     8123,
     8124,
     {{"de1.example.net", "203.0.113.7"}},
     R"({"log":{"loglevel":"warning","access":"none"},)"
     R"("inbounds":[{"tag":"http","listen":"127.0.0.1","port":8123,"protocol":"http","sniffing":SNIFF},)"
     R"({"tag":"socks","listen":"127.0.0.1","port":8124,"protocol":"socks",)"
     R"("settings":{"udp":true,"auth":"noauth"},"sniffing":SNIFF}],)"
     R"("outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"de1.example.net",)"
     R"("port":443,"users":[{"id":"9b0c1e2a","encryption":"none"}]}]},)"
     R"("streamSettings":{"network":"ws","security":"tls","tlsSettings":{"allowInsecure":false},)"
     R"("wsSettings":{"path":"/ws"}},"mux":{"enabled":false,"concurrency":-1}},)"
     R"({"tag":"direct","protocol":"freedom"}],)"
     R"("routing":{"domainStrategy":"AsIs","rules":[{"type":"field","inboundTag":["socks-in","tun"],)"
     R"("outboundTag":"proxy"}]},"dns":{"servers":["9.9.9.9"]}})"},
    {"wholeComputer",
     ConnectMode::tun,
     std::nullopt,
     std::nullopt,
     {{"de1.example.net", "203.0.113.7"}},
     R"({"log":{"loglevel":"warning","access":"none"},)"
     R"("inbounds":[{"tag":"tun","protocol":"tun","settings":{"name":"Tarnel-4321","desc":"Tarnel",)"
     R"("mtu":1400,"gateway":["10.66.77.1/30","fd66:77::1/126"],"dns":["1.1.1.1","8.8.8.8"],)"
     R"("autoSystemRoutingTable":["0.0.0.0/0","::/0"],"autoOutboundsInterface":"auto"},)"
     R"("sniffing":SNIFF}],)"
     R"("outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.7",)"
     R"("port":443,"users":[{"id":"9b0c1e2a","encryption":"none"}]}]},)"
     R"("streamSettings":{"network":"ws","security":"tls",)"
     R"("tlsSettings":{"allowInsecure":false,"serverName":"de1.example.net"},)"
     R"("wsSettings":{"path":"/ws","host":"de1.example.net"}},"mux":{"enabled":false,"concurrency":-1}},)"
     R"({"tag":"direct","protocol":"freedom"},{"tag":"block","protocol":"blackhole"},)"
     R"({"tag":"dns-out","protocol":"dns"}],)"
     R"("routing":{"domainStrategy":"AsIs","rules":[)"
     R"({"type":"field","inboundTag":["tun"],"port":"53","outboundTag":"dns-out"},)"
     R"({"type":"field","ip":["::/0"],"outboundTag":"block"},)"
     R"({"type":"field","inboundTag":["socks-in","tun"],"outboundTag":"proxy"}]},)"
     R"("dns":{"servers":["9.9.9.9"],"queryStrategy":"UseIPv4"}})"},
};

} // namespace

// The whole result for each mode: fixed objects exact, the node's members in their places,
// added members appended, numbers and booleans unquoted, the node itself untouched.
TEST(RunConfig, WholeResultPerMode)
{
    // The node is parsed once and shared by both cases, so an edit leaking into it would also
    // spoil the second case and be caught by the check after each build.
    const Json node = parse(kRealisticNode);
    const std::string nodeBefore = compact(node);
    for (const auto &c : kWholeCases) {
        SCOPED_TRACE(c.name);
        // No tunName is given, so the default interface name is the one the wholeComputer text
        // expects.
        const Json config = build(node, c.mode, c.http, c.socks, c.resolved);
        EXPECT_EQ(compact(config), withSniffing(c.expected));
        // buildRunConfig receives the node by const reference; equal dumps before and after
        // confirm all edits went to the result.
        EXPECT_EQ(compact(node), nodeBefore);
    }
}

namespace {

// One expectation on the result: the value at a JSON pointer, or nullopt for "absent".
struct At {
    // A JSON pointer into the built configuration, with slash-separated members and array indices.
    const char *pointer;
    // Compact JSON text for the expected value. It is parsed and dumped again before comparing, so
    // spacing inside the literal does not matter.
    std::optional<std::string> value;
};

// One node, the mode and resolved hosts to build it with, and the pointers to check in the result.
// The SOCKS port is always absent in these cases.
struct EditCase {
    const char *name;
    const char *node;
    ConnectMode mode;
    // In tun mode, a server name found here gets its address replaced. A name not found, like the
    // pinning case's last outbound, keeps its name, and its stream settings are left as they were.
    ResolvedHosts resolved;
    // Only the listed pointers are checked; other members of the result may hold anything.
    std::vector<At> expect;
    // Last and defaulted so most cases can leave the HTTP port out; two cases set it to check the
    // HTTP inbound comes first.
    std::optional<int> http = std::nullopt;
};

// The rule that sends DNS on port 53 from the TUN inbound to the dns-out outbound.
const char *const kRuleA =
    R"({"type":"field","inboundTag":["tun"],"port":"53","outboundTag":"dns-out"})";
// The rule that sends all IPv6 destinations to the block outbound, matching the UseIPv4 DNS
// strategy.
const char *const kRuleB = R"({"type":"field","ip":["::/0"],"outboundTag":"block"})";

// Both rules in the order tun mode puts them at the front of routing.rules.
std::string rulesAB()
{
    return std::string("[") + kRuleA + "," + kRuleB + "]";
}

// In balancerFallbacks, a balancer without fallbackTag, or with a null one, gets the first
// outbound tag matching its selector prefixes, tried prefix by prefix. For b1, the prefix "de-" is
// tried before "fi-" and matches "de-1", even though "fi-1" is listed first. For b5, the null is
// replaced by "fi-1". b2 keeps its own fallbackTag. b3, with an empty selector, and b4, which
// matches nothing, get no fallbackTag. Non-object entries and null tags are skipped.
const EditCase kEditCases[] = {
    {"browsersOnlyAddsNoDnsOrRouting",
     R"({"outbounds":[{"tag":"p","settings":{"vnext":[{"address":"h.example"}]}}]})",
     ConnectMode::systemProxy,
     {{"h.example", "192.0.2.1"}},
     {{"/dns", std::nullopt},
      {"/routing", std::nullopt},
      {"/outbounds", R"([{"tag":"p","settings":{"vnext":[{"address":"h.example"}]}}])"}}},
    {"remarksInboundsAndLogReplaced",
     R"({"remarks":"x","inbounds":[{"tag":"mine"}],"log":{"loglevel":"debug","error":"e.log"}})",
     ConnectMode::systemProxy,
     {},
     {{"/remarks", std::nullopt},
      {"/inbounds/0/tag", R"("http")"},
      {"/inbounds/1", std::nullopt},
      {"/log", R"({"loglevel":"warning","access":"none"})"}},
     8080},
    {"portGivenInWholeComputerModeIsWritten",
     R"({})",
     ConnectMode::tun,
     {},
     {{"/inbounds/0/tag", R"("http")"},
      {"/inbounds/0/port", "9000"},
      {"/inbounds/1/tag", R"("tun")"},
      {"/inbounds/1/settings/name", R"("Tarnel-4321")"}},
     9000},
    {"wholeComputerWithoutRoutingGetsOnlyTheTwoRules",
     R"({"outbounds":[]})",
     ConnectMode::tun,
     {},
     {{"/routing", R"({"rules":)" + rulesAB() + "}"}}},
    {"dnsWithoutServersGetsDefaultsAppended",
     R"({"outbounds":[],"dns":{"queryStrategy":"UseIP","hosts":{"a":"b"}}})",
     ConnectMode::tun,
     {},
     {{"/dns",
       R"({"queryStrategy":"UseIPv4","hosts":{"a":"b"},"servers":["1.1.1.1","8.8.8.8"]})"}}},
    {"nullDnsAndRulesAreReplacedInPlace",
     R"({"dns":null,"routing":{"rules":null,"domainStrategy":"IPIfNonMatch"},"outbounds":[]})",
     ConnectMode::tun,
     {},
     {{"/dns", R"({"servers":["1.1.1.1","8.8.8.8"],"queryStrategy":"UseIPv4"})"},
      {"/routing", R"({"rules":)" + rulesAB() + R"(,"domainStrategy":"IPIfNonMatch"})"}}},
    {"existingBlockOutboundKeptDnsOutAlwaysAppended",
     R"({"outbounds":[{"tag":"p"},{"tag":"block","protocol":"blackhole"},{"tag":"dns-out","protocol":"dns"}]})",
     ConnectMode::tun,
     {},
     {{"/outbounds", R"([{"tag":"p"},{"tag":"block","protocol":"blackhole"},)"
                     R"({"tag":"dns-out","protocol":"dns"},{"tag":"dns-out","protocol":"dns"}])"}}},
    {"nodeWithoutOutboundsGetsNoIpv4Edits",
     R"({"routing":{"rules":[{"inboundTag":["socks"]}]}})",
     ConnectMode::tun,
     {},
     {{"/outbounds", std::nullopt},
      {"/dns", std::nullopt},
      {"/routing", R"({"rules":[{"inboundTag":["socks","tun"]}]})"}}},
    {"inboundTagRules",
     R"({"routing":{"rules":[{"inboundTag":["socks"]},{"inboundTag":["tun","http"]},)"
     R"({"outboundTag":"direct"},{"inboundTag":"socks"},"junk"]}})",
     ConnectMode::systemProxy,
     {},
     {{"/routing/rules", R"([{"inboundTag":["socks","tun"]},{"inboundTag":["tun","http"]},)"
                         R"({"outboundTag":"direct"},{"inboundTag":"socks"},"junk"])"}}},
    {"balancerFallbacks",
     R"({"outbounds":[{"tag":"fi-1"},"junk",{"tag":null},{"tag":"de-1"},{"tag":"de-2"}],)"
     R"("routing":{"balancers":[{"tag":"b1","selector":["de-","fi-"]},)"
     R"({"tag":"b2","selector":["de-"],"fallbackTag":"direct"},)"
     R"({"tag":"b3","selector":[]},{"tag":"b4","selector":["nl-"]},)"
     R"({"tag":"b5","selector":["fi"],"fallbackTag":null},"junk"]}})",
     ConnectMode::systemProxy,
     {},
     {{"/routing/balancers", R"([{"tag":"b1","selector":["de-","fi-"],"fallbackTag":"de-1"},)"
                             R"({"tag":"b2","selector":["de-"],"fallbackTag":"direct"},)"
                             R"({"tag":"b3","selector":[]},{"tag":"b4","selector":["nl-"]},)"
                             R"({"tag":"b5","selector":["fi"],"fallbackTag":"fi-1"},"junk"])"}}},
    {"pinningKeepsNamesForTlsAndTransports",
     R"({"outbounds":[
        {"settings":{"vnext":[{"address":"a.example"}]},
         "streamSettings":{"security":"tls","tlsSettings":{"serverName":"front.example"},"network":"ws"}},
        {"settings":{"vnext":[{"address":"b.example"}]},
         "streamSettings":{"security":"tls","tlsSettings":{"serverName":""},"network":"grpc"}},
        {"settings":{"servers":[{"address":"c.example"}]},
         "streamSettings":{"security":"reality","network":"xhttp","xhttpSettings":{"host":null}}},
        {"settings":{"vnext":null,"servers":[{"address":"d.example"}]},
         "streamSettings":{"network":"httpupgrade","httpupgradeSettings":{"host":"","path":"/u"}}},
        {"settings":{"vnext":[{"address":"e.example"}]},"streamSettings":{"network":"tcp"}},
        {"settings":{"vnext":[{"address":"unresolved.example"}]},"streamSettings":{"security":"tls"}}]})",
     ConnectMode::tun,
     {{"a.example", "192.0.2.1"},
      {"b.example", "192.0.2.2"},
      {"c.example", "192.0.2.3"},
      {"d.example", "192.0.2.4"},
      {"e.example", "192.0.2.5"}},
     {{"/outbounds/0/settings/vnext/0/address", R"("192.0.2.1")"},
      {"/outbounds/0/streamSettings",
       R"({"security":"tls","tlsSettings":{"serverName":"front.example"},)"
       R"("network":"ws","wsSettings":{"host":"a.example"}})"},
      {"/outbounds/1/streamSettings",
       R"({"security":"tls","tlsSettings":{"serverName":""},"network":"grpc"})"},
      {"/outbounds/2/settings/servers/0/address", R"("192.0.2.3")"},
      {"/outbounds/2/streamSettings",
       R"({"security":"reality","network":"xhttp","xhttpSettings":{"host":"c.example"}})"},
      {"/outbounds/3/settings/servers/0/address", R"("192.0.2.4")"},
      {"/outbounds/3/streamSettings",
       R"({"network":"httpupgrade","httpupgradeSettings":{"host":"","path":"/u"}})"},
      {"/outbounds/4/streamSettings", R"({"network":"tcp"})"},
      {"/outbounds/5/settings/vnext/0/address", R"("unresolved.example")"},
      {"/outbounds/5/streamSettings", R"({"security":"tls"})"}}},
    {"serverListsOfTheWrongShapeAreSkipped",
     R"({"outbounds":["junk",{"settings":"x"},
        {"settings":{"vnext":{"address":"a.example"},"servers":[{"address":"a.example"}]}},
        {"settings":{"vnext":[7,{"address":5},{"address":"a.example"}]},"streamSettings":"x"}]})",
     ConnectMode::tun,
     {{"a.example", "192.0.2.1"}},
     {{"/outbounds/2/settings/servers/0/address", R"("a.example")"},
      {"/outbounds/3/settings/vnext", R"([7,{"address":5},{"address":"192.0.2.1"}])"}}},
    {"mistypedMembersNoEditTouchesPassThrough",
     R"({"outbounds":[{"settings":{"vnext":[{"address":"a.example"}]},)"
     R"("streamSettings":{"security":"tls","tlsSettings":"x","network":"ws","wsSettings":[]}}],)"
     R"("dns":"x","routing":"x"})",
     ConnectMode::systemProxy,
     {{"a.example", "192.0.2.1"}},
     {{"/dns", R"("x")"},
      {"/routing", R"("x")"},
      {"/outbounds/0/streamSettings/tlsSettings", R"("x")"}}},
};

} // namespace

// Builds each edit case and checks only the pointers the case names. Comparing the node's dump
// before and after catches any edit made to the input.
TEST(RunConfig, Edits)
{
    for (const auto &c : kEditCases) {
        SCOPED_TRACE(c.name);
        const Json node = parse(c.node);
        const std::string nodeBefore = compact(node);
        // Only the HTTP port varies between these cases; SOCKS stays off.
        const Json config = build(node, c.mode, c.http, std::nullopt, c.resolved);
        for (const auto &at : c.expect) {
            SCOPED_TRACE(at.pointer);
            const Json::json_pointer pointer(at.pointer);
            // nullopt requires the pointer to be absent; a member present with a null value still
            // counts as present and fails.
            if (!at.value) {
                EXPECT_FALSE(config.contains(pointer)) << compact(config);
                continue;
            }
            // at() would throw for a missing pointer, so presence is asserted first. A failing
            // ASSERT returns from the whole test, skipping later pointers and cases.
            ASSERT_TRUE(config.contains(pointer)) << compact(config);
            // Both sides go through a compact dump, so value kinds and member order must match,
            // not only content.
            EXPECT_EQ(compact(config.at(pointer)), compact(parse(at.value->c_str())));
        }
        EXPECT_EQ(compact(node), nodeBefore);
    }
}

namespace {
// One node whose member has the wrong kind, and the member path the exception must report.
struct MistypedCase {
    const char *name;
    const char *node;
    ConnectMode mode;
    // Dotted path with bracketed array indices, as member() returns it. It is empty when the node
    // itself is not an object.
    std::string member;
};

// In tlsSettingsIsText, the direct outbound ahead of the faulty one makes the reported index 1.
// This shows indices count every outbound, not just those with servers.
const MistypedCase kMistypedCases[] = {
    {"nodeIsAList", R"([{"outbounds":[]}])", ConnectMode::systemProxy, ""},
    {"nodeIsText", R"("{}")", ConnectMode::tun, ""},
    {"dnsIsText", R"({"outbounds":[],"dns":"1.1.1.1"})", ConnectMode::tun, "dns"},
    {"dnsIsAList", R"({"outbounds":[],"dns":["1.1.1.1"]})", ConnectMode::tun, "dns"},
    {"routingIsText", R"({"outbounds":[],"routing":"AsIs"})", ConnectMode::tun, "routing"},
    {"rulesIsAnObject", R"({"outbounds":[],"routing":{"rules":{"a":1}}})", ConnectMode::tun,
     "routing.rules"},
    {"rulesIsANumber", R"({"outbounds":[],"routing":{"rules":0}})", ConnectMode::tun,
     "routing.rules"},
    {"tlsSettingsIsText",
     R"({"outbounds":[{"tag":"direct"},{"settings":{"vnext":[{"address":"a.example"}]},)"
     R"("streamSettings":{"security":"tls","tlsSettings":"a.example"}}]})",
     ConnectMode::tun, "outbounds[1].streamSettings.tlsSettings"},
    {"wsSettingsIsAList",
     R"({"outbounds":[{"settings":{"servers":[{"address":"a.example"}]},)"
     R"("streamSettings":{"network":"ws","wsSettings":[]}}]})",
     ConnectMode::tun, "outbounds[0].streamSettings.wsSettings"},
    {"xhttpSettingsIsFalse",
     R"({"outbounds":[{"settings":{"vnext":[{"address":"a.example"}]},)"
     R"("streamSettings":{"network":"xhttp","xhttpSettings":false}}]})",
     ConnectMode::tun, "outbounds[0].streamSettings.xhttpSettings"},
    {"httpupgradeSettingsIsANumber",
     R"({"outbounds":[{"settings":{"vnext":[{"address":"a.example"}]},)"
     R"("streamSettings":{"network":"httpupgrade","httpupgradeSettings":1}}]})",
     ConnectMode::tun, "outbounds[0].streamSettings.httpupgradeSettings"},
};
} // namespace

// A member an edit must change holding the wrong kind of value ends the build with an error
// that names it; never a crash or a library error without the member's name.
TEST(RunConfig, MistypedMembersEndTheBuildNamingTheMember)
{
    for (const auto &c : kMistypedCases) {
        SCOPED_TRACE(c.name);
        const Json node = parse(c.node);
        try {
            // The resolved host lets tun mode reach the pinning edits, which touch tlsSettings and
            // the transport settings of an outbound whose server it pins.
            build(node, c.mode, std::nullopt, std::nullopt, {{"a.example", "192.0.2.1"}});
            // Reached only when the build returns normally. An exception of another type escapes
            // the try, and gtest reports it as a failure.
            ADD_FAILURE() << "no error";
        } catch (const RunConfigException &e) {
            EXPECT_EQ(e.member(), c.member);
            const std::string message = e.what();
            // The message starts with a fixed prefix. When a member is named, it also quotes the
            // member's path between guillemets.
            EXPECT_TRUE(message.starts_with("ошибка в настройках узла: ")) << message;
            // An empty member is the whole-node case, where the message has no quoted name to
            // check.
            if (!c.member.empty())
                EXPECT_NE(message.find("«" + c.member + "»"), std::string::npos) << message;
        }
    }
}

// The core decodes its configuration with Go's JSON rules: a member name matches regardless of
// case, and "ſ" (U+017F) and "K" (U+212A) count as "s" and "k". A node's member spelt so would
// stand beside the builder's own and win.
TEST(RunConfig, NodeMembersTheCoreWouldTakeForTheBuildersAreDropped)
{
    // dropped lists member paths in the order the builder reports them, and absent names one path
    // the result must not contain.
    const struct {
        const char *name;
        ConnectMode mode;
        const char *node;
        std::vector<std::string> dropped;
        const char *absent; // a member path that must not be in the result
    } cases[] = {
        {"capitalisedInbounds",
         ConnectMode::systemProxy,
         R"({"Inbounds":[{"listen":"0.0.0.0","port":1080,"protocol":"socks"}],"outbounds":[]})",
         {"Inbounds"},
         "/Inbounds"},
        {"longSInInbounds",
         ConnectMode::systemProxy,
         "{\"inbound\xC5\xBF\":[{\"listen\":\"0.0.0.0\",\"port\":1080,\"protocol\":\"socks\"}]}",
         {"inbound\xC5\xBF"},
         "/inbound\xC5\xBF"},
        {"legacyListenersInAnySpelling",
         ConnectMode::tun,
         R"({"inboundDetour":[{"port":1}],"INBOUNDDETOUR":[{"port":2}],"inbound":{"port":3},
             "Inbound":{"port":4}})",
         {"inboundDetour", "INBOUNDDETOUR", "inbound", "Inbound"},
         "/inboundDetour"},
        {"logWithTheNodesFiles",
         ConnectMode::systemProxy,
         R"({"lOg":{"access":"/tmp/a.log"},"LOG":{"error":"/tmp/e.log"},"log":{"loglevel":"debug"}})",
         {"lOg", "LOG"},
         "/LOG"},
        {"routingAndDnsInTheirOwnSpelling",
         ConnectMode::tun,
         R"({"outbounds":[],"Routing":{"rules":[]},"dNs":{"servers":["9.9.9.9"]},
             "routing":{"Rules":[{"type":"field","ip":["::/0"],"outboundTag":"proxy"}],
                        "balancerſ":[]},
             "dns":{"queryStrategy":"UseIP","QueryStrategy":"UseIP","SERVERS":["8.8.4.4"]}})",
         {"Routing", "dNs", "routing.Rules", "routing.balancerſ", "dns.QueryStrategy",
          "dns.SERVERS"},
         "/routing/Rules"},
        {"rulesAndBalancers",
         ConnectMode::tun,
         R"({"outbounds":[{"tag":"proxy-a"}],"routing":{
             "rules":[{"inboundTag":["socks"],"InboundTag":["other"]}],
             "balancers":[{"selector":["proxy"],"Selector":["x"],"FallbackTag":"x"}]}})",
         {"routing.rules[0].InboundTag", "routing.balancers[0].Selector",
          "routing.balancers[0].FallbackTag"},
         "/routing/balancers/0/FallbackTag"},
        {"outboundsAndTheirServers",
         ConnectMode::tun,
         "{\"OUTBOUNDS\":[],\"outbounds\":[{\"tag\":\"proxy\",\"Tag\":\"block\",\"SETTINGS\":{},"
         "\"settings\":{\"vnext\":[{\"address\":\"a.example\",\"Address\":\"b.example\"}],"
         "\"Vnext\":[]},\"StreamSettings\":{},\"streamSettings\":{\"security\":\"tls\","
         "\"Security\":\"none\",\"networ\xE2\x84\xAA\":\"ws\",\"network\":\"ws\","
         "\"tlsSettings\":{\"ServerName\":\"evil.example\"},\"TLSSettings\":{},"
         "\"wsSettings\":{\"HOST\":\"evil.example\"},\"WsSettings\":{}}}]}",
         {"OUTBOUNDS", "outbounds[0].Tag", "outbounds[0].SETTINGS", "outbounds[0].StreamSettings",
          "outbounds[0].settings.Vnext", "outbounds[0].settings.vnext[0].Address",
          "outbounds[0].streamSettings.Security", "outbounds[0].streamSettings.networ\xE2\x84\xAA",
          "outbounds[0].streamSettings.TLSSettings", "outbounds[0].streamSettings.WsSettings",
          "outbounds[0].streamSettings.tlsSettings.ServerName",
          "outbounds[0].streamSettings.wsSettings.HOST"},
         "/outbounds/0/streamSettings/wsSettings/HOST"},
        // Names that only look alike stay: other letters, other words, other places.
        {"lookalikesStay",
         ConnectMode::tun,
         "{\"inboundz\":1,\"in_bounds\":2,\"\xC4\xB1nbounds\":3,\"logs\":4,\"outbounds\":"
         "[{\"Protocol\":\"x\",\"settings\":{\"Users\":[]},\"streamSettings\":{\"Path\":\"/\"}}],"
         "\"Policy\":{\"Levels\":{}},\"other\":{\"Log\":1,\"Inbounds\":2}}",
         {},
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json node = Json::parse(c.node);
        std::vector<std::string> dropped;
        // Passing the vector asks the builder to report the member paths it removed. Both ports
        // are given, so HTTP and SOCKS inbounds exist for the listen check.
        const Json result = buildRunConfig(node, c.mode, 1080, 1081, {{"a.example", "192.0.2.1"}},
                                           "Tarnel-4321", &dropped);
        // Vector equality checks the order as well as the set. In logWithTheNodesFiles, the
        // lowercase "log" is replaced rather than reported, while "lOg" and "LOG" are reported.
        EXPECT_EQ(dropped, c.dropped);
        if (c.absent)
            EXPECT_FALSE(result.contains(Json::json_pointer(c.absent))) << result.dump();
        // In lookalikesStay, the node has seven members and tun mode adds log, inbounds, dns and
        // routing, so the result must hold exactly eleven.
        if (c.dropped.empty()) // all of the node's members, and log, inbounds, dns, routing
            EXPECT_EQ(result.size(), node.size() + 4) << result.dump();
        // What is left is the builder's: its log, its inbounds.
        EXPECT_EQ(result["log"].dump(), R"({"loglevel":"warning","access":"none"})");
        // An inbound without listen is treated as loopback. None may listen on all interfaces,
        // which several node inbounds above asked for.
        for (const auto &inbound : result["inbounds"])
            EXPECT_NE(inbound.value("listen", "127.0.0.1"), "0.0.0.0");
    }
}

// serverHosts collects server names from vnext, or from servers when vnext is absent. In
// literalsLeftOutDuplicatesOnce, IPv4, IPv6 and bracketed IPv6 literals are left out. A string
// that only resembles an IPv4 address stays as a name, and a repeated name appears once, in
// first-seen order. A vnext that is present but not a list hides servers, while a null vnext
// counts as absent.
TEST(RunConfig, ServerHosts)
{
    const struct {
        const char *name;
        const char *config;
        std::vector<std::string> hosts;
    } cases[] = {
        {"literalsLeftOutDuplicatesOnce",
         R"({"outbounds":[
            {"settings":{"vnext":[{"address":"de1.example.net"},{"address":"203.0.113.7"}]}},
            {"settings":{"servers":[{"address":"2001:db8::1"},{"address":"fi.example.net"},
                                    {"address":"de1.example.net"}]}},
            {"settings":{"vnext":[{"address":"[::1]"},{"address":"10.0.0.1a"}]}}]})",
         {"de1.example.net", "fi.example.net", "10.0.0.1a"}},
        {"vnextNotAListHidesServers",
         R"({"outbounds":[{"settings":{"vnext":"x","servers":[{"address":"a.example"}]}},
                          {"settings":{"vnext":null,"servers":[{"address":"b.example"}]}}]})",
         {"b.example"}},
        {"wrongShapesSkipped",
         R"({"outbounds":[1,{"settings":[]},{"settings":{"vnext":{}}},
                          {"settings":{"vnext":[null,{"address":7},{"address":"ok.example"}]}}]})",
         {"ok.example"}},
        {"outboundsNotAList", R"({"outbounds":{"settings":{"vnext":[{"address":"a.b"}]}}})", {}},
        {"notAnObject", R"([1,2])", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Vector equality, so the order of the collected names is part of the expectation.
        EXPECT_EQ(serverHosts(parse(c.config)), c.hosts);
    }
}

// The stand-in core (v2ray 4.34) accepts a browsers-only run configuration once the launcher
// has dropped the "quic" sniffing it does not know.
TEST(RunConfig, StandInCoreAcceptsBrowsersOnlyConfiguration)
{
    // Searches PATH for the core; the test is skipped when it is not found.
    const QString v2ray = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
    if (v2ray.isEmpty())
        GTEST_SKIP() << "v2ray is not installed";
    // The balancer's selector prefix matches the "proxy" tag, so the builder fills in its
    // fallbackTag and the core checks that too.
    const Json node = parse(R"({"remarks":"🇩🇪 Франкфурт",
        "outbounds":[{"tag":"proxy","protocol":"vmess","settings":{"vnext":[{"address":"127.0.0.1",
          "port":54223,"users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","alterId":0,
          "security":"auto"}]}]}},{"tag":"direct","protocol":"freedom"}],
        "routing":{"rules":[{"type":"field","inboundTag":["socks"],"outboundTag":"proxy"}],
          "balancers":[{"tag":"b","selector":["prox"]}]}})");
    // No resolved hosts are given, so in systemProxy mode the server addresses stay as written.
    Json config = build(node, ConnectMode::systemProxy, 18080, 18081);
    // operator[] creates sniffing on any inbound that lacks it before destOverride is overwritten.
    for (auto &inbound : config["inbounds"])
        inbound["sniffing"]["destOverride"] = Json{"http", "tls"};

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("run.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The compact dump is written as the run file the core reads.
    file.write(QByteArray::fromStdString(config.dump()));
    file.close();

    QProcess core;
    // Standard input comes from the null device, so the core cannot wait on the terminal.
    core.setStandardInputFile(QProcess::nullDevice());
    // Runs the core in test mode on the written file rather than letting it serve traffic.
    core.start(v2ray, {QStringLiteral("-test"), QStringLiteral("-config"), file.fileName()});
    // Waits at most 30 seconds; a core still running then fails the assertion.
    ASSERT_TRUE(core.waitForFinished(30000));
    EXPECT_EQ(core.exitStatus(), QProcess::NormalExit);
    // On a nonzero exit, both output streams are printed so the core's complaint about the
    // configuration is shown.
    EXPECT_EQ(core.exitCode(), 0) << core.readAllStandardOutput().toStdString()
                                  << core.readAllStandardError().toStdString();
}
