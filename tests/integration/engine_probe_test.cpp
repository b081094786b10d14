// The connectivity check against local fixture servers: only 204 counts, the addresses in
// order, the proxy directive, and the time limits of each step.
#include "core/engine.h"
#include "core/windows_engine.h"

#include "loopback/fixture_server.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::loopback;

namespace {
// The defaults allow 5 s to open and 6 s for a response; the tests shorten one of them to 300 ms
// to reach a particular limit.
ProbeSettings probes(QStringList urls, Millis open = 5s, Millis response = 6s)
{
    ProbeSettings s;
    s.urls = std::move(urls);
    s.openLimit = open;
    s.responseLimit = response;
    return s;
}

// Points at closedPort(), which the tests use as an address that refuses connections.
QString closedUrl()
{
    return QStringLiteral("http://127.0.0.1:%1/generate_204").arg(closedPort());
}
} // namespace

TEST(Probe, OnlyA204CountsAndTheAddressesAreTriedInOrder)
{
    FixtureServer server;
    server.route("/204", FixtureResponse::text(204, {}));
    server.route("/200", FixtureResponse::text(200, "ok"));
    // A 302 whose Location is /204, used to show that redirects are not followed.
    FixtureResponse redirect = FixtureResponse::text(302, {});
    redirect.headers.append(std::pair<QByteArray, QByteArray>("Location", "/204"));
    server.route("/302", redirect);
    FixtureResponse closes;
    closes.closeWithoutAnswer = true;
    server.route("/closes", closes);
    const QString base = server.baseUrl();

    struct Case {
        QStringList paths;
        bool expected;
        QList<int> hits204; // requests seen on /204 afterwards
    };
    // Traced: {"/302", "/closes"} gives false with 0 hits on /204, so the Location was never
    // fetched; {"/closes", "/204"} gives true, so a dropped connection moves on to the next
    // address.
    const Case cases[] = {
        {{"/204", "/200"}, true, {1}},
        {{"/200", "/204"}, true, {1}},
        {{"/200", "/200"}, false, {0}},
        {{"/302", "/closes"}, false, {0}}, // a redirect to a 204 is not followed
        {{"/closes", "/204"}, true, {1}},
    };
    for (const Case &c : cases) {
        // Cleared before each case so that requestCount reflects only that case.
        server.clearRequests();
        QStringList urls;
        for (const QString &p : c.paths)
            urls << base + p;
        EXPECT_EQ(runSync(checkConnection(std::nullopt, probes(urls))), c.expected)
            << c.paths.join(',').toStdString();
        EXPECT_EQ(server.requestCount("/204"), c.hits204[0]) << c.paths.join(',').toStdString();
    }
    // A refused connection moves on to the next address.
    EXPECT_TRUE(runSync(checkConnection(std::nullopt, probes({closedUrl(), base + "/204"}))));
    EXPECT_FALSE(runSync(checkConnection(std::nullopt, probes({closedUrl(), closedUrl()}))));
}

TEST(Probe, AGivenProxyCarriesEveryRequest)
{
    // A fixture that answers 204 to everything stands in for the core's HTTP inbound.
    FixtureServer proxy;
    proxy.setFallback([](const ReceivedRequest &) { return FixtureResponse::text(204, {}); });
    const QString proxyAddress = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    const QString url = QStringLiteral("http://probe.tarnel.invalid/generate_204");

    EXPECT_TRUE(runSync(checkConnection(proxyAddress, probes({url}))));
    ASSERT_EQ(proxy.requests().size(), 1);
    // The target is the full absolute URL, the form a proxy receives, rather than just the path.
    EXPECT_EQ(proxy.requests()[0].target, url.toUtf8()); // the proxy form of the request
    // Directly, that host does not exist.
    EXPECT_FALSE(runSync(checkConnection(std::nullopt, probes({url}))));
    // A dead proxy fails both addresses.
    EXPECT_FALSE(runSync(
        checkConnection(QStringLiteral("127.0.0.1:%1").arg(closedPort()), probes({url, url}))));
}

TEST(Probe, EachStepHasItsOwnTimeLimit)
{
    FixtureServer server;
    FixtureResponse silent;
    silent.neverAnswer = true;
    server.route("/silent", silent);
    server.route("/204", FixtureResponse::text(204, {}));
    SilentListener deadProxy; // accepts, never answers a CONNECT

    QElapsedTimer clock;
    clock.start();
    // No answer after the request went out: the response limit, then the next address.
    EXPECT_TRUE(runSync(checkConnection(
        std::nullopt,
        probes({server.baseUrl() + "/silent", server.baseUrl() + "/204"}, 5s, 300ms))));
    // The silent address costs about 300 ms before /204 answers; finishing well under 4 s shows
    // the 300 ms response limit applied and not the 5 s opening limit.
    EXPECT_LT(clock.elapsed(), 4000);

    clock.restart();
    // The request never gets out through a proxy that does not answer: the opening limit.
    EXPECT_FALSE(runSync(
        checkConnection(QStringLiteral("127.0.0.1:%1").arg(deadProxy.port()),
                        probes({QStringLiteral("https://probe.tarnel.invalid/g")}, 300ms, 5s))));
    EXPECT_LT(clock.elapsed(), 4000);
}

TEST(Probe, HttpsNeedsATrustedCertificate)
{
    FixtureServer tls(true);
    tls.route("/generate_204", FixtureResponse::text(204, {}));
    ProbeSettings s = probes({tls.baseUrl() + "/generate_204"});
    // The fixture's certificate is not trusted by default; adding the fixture CA through trustedCa
    // makes the same probe pass.
    EXPECT_FALSE(runSync(checkConnection(std::nullopt, s)));
    s.trustedCa = FixtureServer::caCertificates();
    EXPECT_TRUE(runSync(checkConnection(std::nullopt, s)));
}

TEST(PingSource, FirstRoutableIpv4AddressOutsideTheTunnel)
{
    const QString tun = QStringLiteral("Tarnel-4321");
    auto iface = [](QString name, QString friendly, QStringList addresses) {
        NetworkInterfaceInfo info{std::move(name), std::move(friendly), {}};
        for (const QString &a : addresses)
            info.addresses << QHostAddress(a);
        return info;
    };
    struct Case {
        const char *name;
        QList<NetworkInterfaceInfo> interfaces;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"adapter, Ethernet and loopback",
         {iface("Tarnel-4321", "Tarnel-4321", {"10.66.77.2"}), iface("lo", "lo", {"127.0.0.1"}),
          iface("eth0", "eth0", {"192.168.1.20"})},
         QStringLiteral("192.168.1.20")},
        {"adapter known by its friendly name",
         {iface("{6B29FC40-CA47-1067-B31D-00DD010662DA}", "Tarnel-4321", {"10.66.77.2"}),
          iface("{0F5B2C44-1A2B-4C3D-8E9F-112233445566}", "Ethernet", {"192.168.1.20"})},
         QStringLiteral("192.168.1.20")},
        {"link-local and IPv6 passed over",
         {iface("eth0", "eth0", {"fe80::1", "169.254.10.20", "2001:db8::7"}),
          iface("wlan0", "wlan0", {"10.0.0.5", "10.0.0.6"})},
         QStringLiteral("10.0.0.5")},
        {"another adapter of ours is a network like any other",
         {iface("Tarnel-1000", "Tarnel-1000", {"10.66.78.2"}),
          iface("eth0", "eth0", {"192.168.1.20"})},
         QStringLiteral("10.66.78.2")},
        {"nothing outside the tunnel",
         {iface("lo", "lo", {"127.0.0.1", "::1"}),
          iface("Tarnel-4321", "Tarnel-4321", {"10.66.77.2"})},
         std::nullopt},
        {"no interfaces", {}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pingSourceAmong(c.interfaces, tun), c.expected) << c.name;
}

TEST(Probe, NoCoreMeansNoInternetWithoutAnyRequest)
{
    FixtureServer server;
    server.route("/generate_204", FixtureResponse::text(204, {}));
    EngineOptions o;
    o.logBase = [] { return std::optional<QString>(); };
    o.probeUrls = {server.baseUrl() + "/generate_204"};
    WindowsEngine engine(o);
    // With no core running, checkInternet returns false and pingSource returns nullopt, and the
    // server sees no request at all.
    EXPECT_FALSE(runSync(engine.checkInternet()));
    EXPECT_EQ(runSync(engine.pingSource()), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
}
