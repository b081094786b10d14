// The HTTP exchange against the fixture server: whole-exchange deadline, TLS trust, headers.
#include "core/http.h"

#include "loopback/fixture_server.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::loopback;

namespace {
// Builds a GET for `url` with a limit on the whole exchange, three seconds unless one is given.
HttpRequest get(const QString &url, Millis limit = 3s)
{
    HttpRequest r;
    r.url = QUrl(url);
    r.limit = limit;
    return r;
}
} // namespace

TEST(Http, ReadsStatusBodyAndHeadersAnyCase)
{
    FixtureServer server;
    auto resp = FixtureResponse::text(203, "hello");
    // The header is sent in mixed case and read back below in lower case, so the lookup ignores
    // case.
    resp.headers.append(std::pair<QByteArray, QByteArray>("Subscription-Userinfo", "total=5"));
    server.route("/x", resp);
    HttpClient client;
    HttpRequest req = get(server.baseUrl() + QStringLiteral("/x?q=1"));
    req.headers = {{"User-Agent", "Tarnel/test"}, {"X-HWID", "abc"}};
    const HttpResponse r = runSync(client.send(req));
    EXPECT_EQ(r.status, 203);
    // 203 still counts as success, so success is not limited to 200.
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.header("subscription-userinfo"), QByteArray("total=5"));
    // An absent header gives nullopt rather than an empty value.
    EXPECT_EQ(r.header("missing"), std::nullopt);
    ASSERT_EQ(server.requests().size(), 1);
    // The target the server saw keeps its query string.
    EXPECT_EQ(server.requests()[0].target, "/x?q=1");
    EXPECT_EQ(server.requests()[0].header("x-hwid"), QByteArray("abc"));
    EXPECT_EQ(server.requests()[0].header("User-Agent"), QByteArray("Tarnel/test"));
}

TEST(Http, DeadlineCoversATricklingBody)
{
    FixtureServer server;
    FixtureResponse slow = FixtureResponse::text(200, QByteArray(100, 'x'));
    // One byte every 50 ms keeps the connection busy, so only a deadline on the whole exchange,
    // not an idle timeout, ends it within 400 ms.
    slow.trickleBytes = 1;
    slow.trickleEvery = 50ms; // never silent for long, but 5 s in all
    server.route("/slow", slow);
    HttpClient client;
    QElapsedTimer clock;
    clock.start();
    const HttpResponse r = runSync(client.send(get(server.baseUrl() + QStringLiteral("/slow"), 400ms)));
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.success());
    // 1.5 s leaves room for scheduling while staying far below the 5 s the body needs.
    EXPECT_LT(clock.elapsed(), 1500);
}

TEST(Http, SilentListenerAndClosedPortFail)
{
    SilentListener silent;
    HttpClient client;
    // A listener that accepts but never answers ends in timedOut.
    const HttpResponse hung = runSync(client.send(get(silent.baseUrl() + QStringLiteral("/"), 300ms)));
    EXPECT_TRUE(hung.timedOut);
    const HttpResponse refused =
        runSync(client.send(get(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()))));
    // A refused connection is an error, not a timeout, and its status is 0 because no response
    // arrived.
    EXPECT_FALSE(refused.timedOut);
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.error, QNetworkReply::ConnectionRefusedError);
}

TEST(Http, HttpsNeedsTheTestCa)
{
    FixtureServer server(true);
    server.route("/ok", FixtureResponse::text(200, "secure"));
    HttpClient untrusting;
    const HttpResponse refused = runSync(untrusting.send(get(server.baseUrl() + QStringLiteral("/ok"))));
    EXPECT_FALSE(refused.success());
    // Without the test CA the server's certificate is not trusted and the handshake fails.
    EXPECT_EQ(refused.error, QNetworkReply::SslHandshakeFailedError);

    HttpClient trusting;
    // Trust belongs to a client: addTrustedCa affects only this one.
    trusting.addTrustedCa(FixtureServer::caCertificates());
    const HttpResponse r = runSync(trusting.send(get(server.baseUrl() + QStringLiteral("/ok"))));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "secure");
}

TEST(Http, PostsBodyWithDelayedHead)
{
    FixtureServer server;
    server.route("/echo", [](const ReceivedRequest &req) {
        auto r = FixtureResponse::json(200, req.body);
        // The head is held back 100 ms, so the client must wait for it after sending the body.
        r.delayBeforeHead = 100ms;
        return r;
    });
    HttpClient client;
    HttpRequest req = get(server.baseUrl() + QStringLiteral("/echo"));
    req.method = "POST";
    req.body = R"({"email":"a@b.c"})";
    req.headers = {{"Content-Type", "application/json"}};
    const HttpResponse r = runSync(client.send(req));
    EXPECT_EQ(r.status, 200);
    // The route echoes the request body, so this checks that the posted bytes arrived intact.
    EXPECT_EQ(r.body, req.body);
    EXPECT_EQ(server.requests()[0].method, "POST");
}
