// Parsing a large subscription: 5,000 full node configurations (about 1.5 KB each), as a
// JSON array and as Base64 of it. Prints the median time per parse.
#include "core/subscription.h"
#include "tests/support/test_environment.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>

#include <cstdio>

using tarnel::Json;

namespace {

// Both bodies hold this many nodes, and every parse is checked against this count.
constexpr int kNodes = 5000;

// Six names are cycled by node index: i % 6 picks the name and i / 6 + 1 numbers its repeats, so
// node 7 is the second name with the number 2.
const char *const kCities[] = {
    "\U0001F1F3\U0001F1F1 Амстердам", "\U0001F1E9\U0001F1EA Франкфурт",
    "\U0001F1EB\U0001F1EE Хельсинки", "\U0001F1F7\U0001F1FA Москва улица",
    "\U0001F1F8\U0001F1EA Стокгольм", "\U0001F1FA\U0001F1F8 Нью-Йорк"};

// A client configuration as the service sends it: log, DNS, local inbounds, a VLESS
// Reality outbound with its fallbacks and a routing table.
Json nodeConfig(int i)
{
    const std::string n = std::to_string(i);
    Json c = Json::object();
    c["remarks"] = std::string(kCities[i % 6]) + " " + std::to_string(i / 6 + 1);
    c["log"] = {{"loglevel", "warning"}, {"access", "none"}};
    c["dns"] = {
        {"servers",
         {"1.1.1.1", "8.8.8.8", {{"address", "77.88.8.8"}, {"domains", {"geosite:category-ru"}}}}},
        {"queryStrategy", "UseIPv4"}};
    c["inbounds"] =
        Json::array({{{"tag", "socks"},
                      {"port", 10808},
                      {"listen", "127.0.0.1"},
                      {"protocol", "socks"},
                      {"settings", {{"udp", true}, {"auth", "noauth"}}},
                      {"sniffing", {{"enabled", true}, {"destOverride", {"http", "tls", "quic"}}}}},
                     {{"tag", "http"},
                      {"port", 10809},
                      {"listen", "127.0.0.1"},
                      {"protocol", "http"},
                      {"settings", {{"allowTransparent", false}}}}});
    Json vless = {{"tag", "proxy"},
                  {"protocol", "vless"},
                  {"settings",
                   {{"vnext",
                     {{{"address", "node" + n + ".edge.example.net"},
                       {"port", 443},
                       {"users",
                        {{{"id", "6f1c2a9e-3b4d-4e5f-8a7b-" + std::string(12 - n.size(), '0') + n},
                          {"encryption", "none"},
                          {"flow", "xtls-rprx-vision"}}}}}}}}},
                  {"streamSettings",
                   {{"network", "tcp"},
                    {"security", "reality"},
                    {"realitySettings",
                     {{"serverName", "www.microsoft.com"},
                      {"fingerprint", "chrome"},
                      {"publicKey", "Zx9rYq1bT3uVw5xY7zA9bC1dE3fG5hI7jK9lM1nO3pQ"},
                      {"shortId", "a1b2c3d4"},
                      {"spiderX", "/"}}}}}};
    // The VLESS outbound comes first, followed by a direct outbound and a blocking one, and the
    // routing rules below refer to all three by tag.
    c["outbounds"] =
        Json::array({vless,
                     {{"tag", "direct"},
                      {"protocol", "freedom"},
                      {"settings", {{"domainStrategy", "UseIPv4"}}}},
                     {{"tag", "block"}, {"protocol", "blackhole"}, {"settings", Json::object()}}});
    // The last rule covers ports 0-65535 and names the proxy tag, after the ad and local rules.
    c["routing"] = {
        {"domainStrategy", "IPIfNonMatch"},
        {"rules",
         {{{"type", "field"}, {"domain", {"geosite:category-ads-all"}}, {"outboundTag", "block"}},
          {{"type", "field"},
           {"domain", {"geosite:category-ru", "domain:ru", "domain:xn--p1ai"}},
           {"outboundTag", "direct"}},
          {{"type", "field"}, {"ip", {"geoip:private", "geoip:ru"}}, {"outboundTag", "direct"}},
          {{"type", "field"}, {"port", "0-65535"}, {"outboundTag", "proxy"}}}}};
    return c;
}

// Built once and shared by both benchmarks and by main.
struct Bodies {
    QString json;
    QString base64;
    double averageNodeBytes = 0;
};

const Bodies &bodies()
{
    // A function-local static builds the bodies only on first use; main calls it before any
    // benchmark runs, so the build time never falls inside a timed loop.
    static const Bodies made = [] {
        Json array = Json::array();
        for (int i = 0; i < kNodes; ++i)
            array.push_back(nodeConfig(i));
        // The array is serialized once, and its UTF-8 bytes serve as the JSON body and as the
        // input to the Base64 encoding.
        const QByteArray text = QByteArray::fromStdString(array.dump());
        Bodies b;
        b.json = QString::fromUtf8(text);
        // Line breaks every 76 characters, as services usually send it.
        const QByteArray encoded = text.toBase64();
        // 1,000 encoded characters become 14 lines, 13 of 76 characters and one of 12, each ending
        // in a newline.
        for (qsizetype i = 0; i < encoded.size(); i += 76)
            b.base64 += QString::fromLatin1(encoded.mid(i, 76)) + u'\n';
        // The average bytes per node over the whole serialized array, brackets and commas
        // included.
        b.averageNodeBytes = double(text.size()) / kNodes;
        return b;
    }();
    return made;
}

void parseJsonArray(benchmark::State &state)
{
    const QString &body = bodies().json;
    for (auto _ : state) {
        // Unlike the Base64 benchmark, this one passes a second argument, so its handling is also
        // inside the timed loop.
        auto result =
            tarnel::parseSubscriptionBody(body, QStringLiteral("upload=1; download=2; total=3"));
        // A body that parses to any other count is reported as an error.
        if (result.nodes.size() != kNodes)
            state.SkipWithError("wrong node count");
        // Keeps the result observable, so the parse cannot be optimized away.
        benchmark::DoNotOptimize(result);
    }
    state.counters["node_bytes"] = bodies().averageNodeBytes;
    // The body's size in megabytes, measured in its UTF-8 form.
    state.counters["body_MB"] = double(body.toUtf8().size()) / 1e6;
}

void parseBase64(benchmark::State &state)
{
    const QString &body = bodies().base64;
    for (auto _ : state) {
        auto result = tarnel::parseSubscriptionBody(body, std::nullopt);
        if (result.nodes.size() != kNodes)
            state.SkipWithError("wrong node count");
        benchmark::DoNotOptimize(result);
    }
    // Base64 text is ASCII, so its character count equals its byte count.
    state.counters["body_MB"] = double(body.size()) / 1e6;
}

// Nine repetitions of five parses each; only the aggregates across the repetitions are reported.
BENCHMARK(parseJsonArray)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(parseBase64)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    tarnel::test::applyTestEnvironment();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Calling bodies() here builds both bodies before any benchmark starts.
    std::printf("subscription of %d nodes, %.0f bytes per node on average\n", kNodes,
                bodies().averageNodeBytes);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
