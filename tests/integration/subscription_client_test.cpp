// The subscription client against local mirrors: order, statuses, bodies, time limits,
// the account requests and what the diagnostic line may show.
#include "core/preferences.h"
#include "core/subscription.h"

#include "loopback/fixture_server.h"

#include <QElapsedTimer>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

using namespace tarnel;
using namespace tarnel::loopback;

namespace {

// The token contains "secret", and the diagnostic tests search every line for that word without
// regard to case.
const QString kToken = QStringLiteral("Tok3n_secret-42");
// The path the client is expected to request for kToken; every subscription route is registered on
// it.
const QByteArray kPath = "/api/sub/Tok3n_secret-42";
// Two nodes whose remarks come back as the ids "Один" and "Два", the list the tests compare
// against.
const QByteArray kNodes = R"([{"remarks":"Один"},{"remarks":"Два"}])";

// Takes the response by value, so the caller's constant is left as it was and only the returned
// copy gains the header.
FixtureResponse withHeader(FixtureResponse r, QByteArray name, QByteArray value)
{
    r.headers.append({std::move(name), std::move(value)});
    return r;
}

// A response that makes the fixture drop the connection without sending any answer.
FixtureResponse closing()
{
    FixtureResponse r;
    r.closeWithoutAnswer = true;
    return r;
}

const FixtureResponse kOk = FixtureResponse::text(200, kNodes);
const FixtureResponse kUnavailable = FixtureResponse::text(503, "busy");
// A 500 with an HTML body, to show that a server error page neither parses nor ends the fetch.
const FixtureResponse kHtml500 =
    FixtureResponse::text(500, "<html><body>Internal error</body></html>", "text/html");

// Node ids in the order the result holds them, so tests compare both content and order.
QStringList ids(const SubscriptionResult &r)
{
    QStringList out;
    for (const VNode &n : r.nodes)
        out << n.id;
    return out;
}

// Four mirrors that log the order in which they are asked.
class SubscriptionClientTest : public testing::Test {
  protected:
    // Declared before prefs because members are built in declaration order and prefs takes its
    // file path from dir.
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("prefs.json"))};
    std::array<std::unique_ptr<FixtureServer>, 4> mirrors{
        std::make_unique<FixtureServer>(), std::make_unique<FixtureServer>(),
        std::make_unique<FixtureServer>(), std::make_unique<FixtureServer>()};
    // Filled by the route handlers installed through serve, so it records the order in which
    // mirrors were reached.
    QList<int> asked; // mirror numbers, 1 to 4
    QStringList diagnostics;

    // Qt resends a GET once when its connection closes before any answer; a mirror asked
    // twice in a row is logged once.
    void serve(int number, const QByteArray &path, FixtureResponse response)
    {
        // The handler captures the number and a copy of the response; a test that calls serve
        // again for the same mirror and path expects the new answer from then on.
        mirrors[number - 1]->route(path, [this, number, response](const ReceivedRequest &) {
            // Only consecutive repeats are dropped: requests to 1, 1, 2, 1 are logged as 1, 2, 1.
            if (asked.isEmpty() || asked.last() != number)
                asked << number;
            return response;
        });
    }
    // Routes the mirror on the subscription path, which is what every fetch test uses.
    void serve(int number, FixtureResponse response) { serve(number, kPath, std::move(response)); }

    // The base URLs of mirrors 1 to 4 in order, the default list handed to the client.
    QStringList bases() const
    {
        QStringList b;
        for (const auto &m : mirrors)
            b << m->baseUrl();
        return b;
    }

    // An empty list means the four mirrors; default timings and no extra CA certificates unless a
    // test passes them.
    std::unique_ptr<SubscriptionClient> client(QStringList b = {}, SubscriptionTimings timings = {},
                                               QList<QSslCertificate> ca = {})
    {
        auto c =
            std::make_unique<SubscriptionClient>(prefs, b.isEmpty() ? bases() : b, ca, timings);
        // Lines go to the test's list, so tests can count and inspect them instead of reading
        // standard output.
        c->setDiagnosticSink([this](const QString &line) { diagnostics << line; });
        return c;
    }

    // Returns the exception the fetch raised within the limit; if the fetch succeeds the test is
    // marked failed and a placeholder exception with an empty message and offline false is
    // returned, so the caller's checks still run.
    static SubscriptionException fetchFails(SubscriptionClient &c, Millis limit = 20s)
    {
        try {
            runSync(c.fetch(kToken), limit);
        } catch (const SubscriptionException &e) {
            return e;
        }
        ADD_FAILURE() << "fetch did not raise";
        return SubscriptionException({}, false);
    }
};

// The body holds a byte that is not valid UTF-8 while the header names Latin-1; the client ignores
// the named charset, decodes as UTF-8 and puts U+FFFD in place of the bad byte.
TEST_F(SubscriptionClientTest, FetchSendsDeviceHeadersAndDecodesUtf8Leniently)
{
    QByteArray body = R"([{"remarks":"Узел )" + QByteArray("\xff") + R"( Рига"}])";
    serve(1,
          withHeader(FixtureResponse::text(200, body, "text/plain; charset=iso-8859-1"),
                     "Subscription-UserInfo", "upload=1; download=2; total=30; expire=1700000000"));
    auto c = client();
    const SubscriptionResult r = runSync(c->fetch(kToken));

    EXPECT_EQ(ids(r), QStringList({QStringLiteral("Узел \uFFFD Рига")}));
    // used is upload plus download from the user-info header: 1 + 2 = 3.
    EXPECT_EQ(r.info.used, 3);
    EXPECT_EQ(r.info.total, 30);
    EXPECT_EQ(r.info.expire->toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(c->lastGoodBase(), mirrors[0]->baseUrl());
    EXPECT_EQ(asked, QList<int>({1}));

    const ReceivedRequest req = mirrors[0]->requests().at(0);
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, kPath);
    EXPECT_EQ(req.header("User-Agent"), QByteArray("Tarnel/0.3.7 Windows"));
    // The hardware id is the one the client keeps in the preferences under device_hwid, sent as 32
    // characters.
    EXPECT_EQ(req.header("X-HWID"), prefs.string(QStringLiteral("device_hwid"))->toUtf8());
    EXPECT_EQ(req.header("X-HWID")->size(), 32);
    EXPECT_EQ(req.header("X-Device-OS"), QByteArray("windows"));
    EXPECT_EQ(req.header("X-Device-Model"), QByteArray("Tarnel"));
    // A missing X-Ver-OS header becomes "?", which is no prefix of the product name, so the check
    // below fails; a present one may have at most three words.
    const QByteArray verOs = req.header("X-Ver-OS").value_or("?");
    EXPECT_LE(verOs.count(' '), 2);
    EXPECT_TRUE(QSysInfo::prettyProductName().toUtf8().startsWith(verOs)) << verOs.toStdString();

    // Only the client's own headers are ordered here, so headers Qt adds in between do not matter.
    QList<QByteArray> order;
    for (const auto &[name, value] : req.headers)
        if (name.startsWith("X-") || name == "User-Agent")
            order << name;
    EXPECT_EQ(order, QList<QByteArray>(
                         {"User-Agent", "X-HWID", "X-Device-OS", "X-Ver-OS", "X-Device-Model"}));
}

// Mirror 1 drops the connection, 2 is busy and 3 serves, so the first fetch walks 1, 2, 3 and
// remembers 3.
TEST_F(SubscriptionClientTest, MirrorThatAnsweredLastIsAskedFirst)
{
    serve(1, closing());
    serve(2, kUnavailable);
    serve(3, kOk);
    serve(4, kHtml500);
    auto c = client();
    EXPECT_EQ(ids(runSync(c->fetch(kToken))), QStringList({"Один", "Два"}));
    EXPECT_EQ(asked, QList<int>({1, 2, 3}));
    EXPECT_EQ(c->lastGoodBase(), mirrors[2]->baseUrl());

    asked.clear();
    EXPECT_EQ(ids(runSync(c->fetch(kToken))).size(), 2);
    // With a remembered mirror the next fetch starts there and stops at its first success.
    EXPECT_EQ(asked, QList<int>({3}));

    asked.clear();
    serve(3, kUnavailable);
    EXPECT_TRUE(fetchFails(*c).offline);
    // When the remembered mirror fails it is followed by the other mirrors in list order, skipping
    // it: 3, then 1, 2, 4.
    EXPECT_EQ(asked, QList<int>({3, 1, 2, 4}));
    EXPECT_EQ(c->lastGoodBase(), mirrors[2]->baseUrl()); // never cleared during the run
}

// A 404 means the key is unknown, so the fetch ends with that mirror: mirror 3 is never asked, the
// error is not offline, no diagnostic line is written and no mirror is remembered.
TEST_F(SubscriptionClientTest, NotFoundEndsTheFetchAtOnce)
{
    serve(1, closing());
    serve(2, FixtureResponse::text(404, "no such key"));
    serve(3, kOk);
    auto c = client();
    const SubscriptionException e = fetchFails(*c);
    EXPECT_EQ(e.message, QStringLiteral("Ключ не найден. Проверьте, что скопировали его целиком."));
    EXPECT_FALSE(e.offline);
    EXPECT_EQ(asked, QList<int>({1, 2}));
    EXPECT_TRUE(diagnostics.isEmpty());
    EXPECT_EQ(c->lastGoodBase(), std::nullopt);
}

// With no sink set, the single diagnostic line goes to standard output and carries the last HTTP
// status.
TEST_F(SubscriptionClientTest, UnavailableEverywhereIsOfflineWithLineOnStandardOutput)
{
    for (int i = 1; i <= 4; ++i)
        serve(i, kUnavailable);
    SubscriptionClient c(prefs, bases()); // the default diagnostic output
    testing::internal::CaptureStdout();
    const SubscriptionException e = fetchFails(c);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.message,
              QStringLiteral("Нет связи с сервером. Проверьте интернет и попробуйте ещё раз."));
    EXPECT_TRUE(e.offline);
    EXPECT_EQ(asked, QList<int>({1, 2, 3, 4}));
    EXPECT_EQ(printed, "Нет связи с сервером: код 503\n");
}

// One way the first mirror can fail; kind says whether base 1 stays a fixture route, becomes a
// closed port or becomes a TLS server the client does not trust.
struct FirstMirrorFailure {
    const char *name;
    std::optional<FixtureResponse> response; // none: the base is not an HTTP fixture route
    enum { Route, ClosedPort, UntrustedTls } kind = Route;
    QString lastGoodBaseAfter = QStringLiteral("second");
};

std::ostream &operator<<(std::ostream &os, const FirstMirrorFailure &c)
{
    return os << c.name;
}

class FailedAnswers : public SubscriptionClientTest,
                      public testing::WithParamInterface<FirstMirrorFailure> {};

// Whatever goes wrong with mirror 1, mirror 2 serves, is asked exactly once and becomes the
// remembered mirror, and since the fetch succeeds no diagnostic line is written.
TEST_P(FailedAnswers, MoveOnToTheNextMirror)
{
    const FirstMirrorFailure &row = GetParam();
    QStringList b = bases();
    // The TLS fixture's certificate is not passed to the client here, so that base fails the
    // certificate check.
    FixtureServer tls(true);
    tls.route(kPath, kOk);
    if (row.kind == FirstMirrorFailure::ClosedPort)
        b[0] = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    else if (row.kind == FirstMirrorFailure::UntrustedTls)
        b[0] = tls.baseUrl();
    else
        serve(1, *row.response);
    serve(2, kOk);
    auto c = client(b);
    EXPECT_EQ(ids(runSync(c->fetch(kToken))), QStringList({"Один", "Два"}));
    EXPECT_EQ(asked.count(2), 1);
    EXPECT_EQ(c->lastGoodBase(), b[1]);
    EXPECT_TRUE(diagnostics.isEmpty());
}

// Truncated JSON, an HTML 500, a redirect, 401, a dropped connection, a link whose name has a bad
// percent escape, a refused connection and an untrusted certificate must all move the fetch on.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedAnswers,
    testing::Values(
        FirstMirrorFailure{"array_that_is_not_json", FixtureResponse::text(200, "[{\"remarks\":")},
        FirstMirrorFailure{"html_500", kHtml500},
        FirstMirrorFailure{"redirect",
                           withHeader(FixtureResponse::text(302, ""), "Location", "/elsewhere")},
        FirstMirrorFailure{"unauthorized", FixtureResponse::text(401, "{}")},
        FirstMirrorFailure{"closed_without_answer", closing()},
        FirstMirrorFailure{"link_name_not_decodable",
                           FixtureResponse::text(200, "vless://a@h:1#%zz")},
        FirstMirrorFailure{"connection_refused", std::nullopt, FirstMirrorFailure::ClosedPort},
        FirstMirrorFailure{"untrusted_certificate", std::nullopt,
                           FirstMirrorFailure::UntrustedTls}),
    [](const auto &info) { return std::string(info.param.name); });

// All four answer 200 with a body that does not parse: the fetch is offline, yet the last mirror
// that answered 200, mirror 4, is remembered, and the one line gives the parse reason.
TEST_F(SubscriptionClientTest, SuccessThatCannotBeParsedStillCountsAsWorkingMirror)
{
    for (int i = 1; i <= 4; ++i)
        serve(i, FixtureResponse::text(200, "[not json"));
    auto c = client();
    EXPECT_TRUE(fetchFails(*c).offline);
    EXPECT_EQ(c->lastGoodBase(), mirrors[3]->baseUrl());
    ASSERT_EQ(diagnostics.size(), 1);
    EXPECT_TRUE(diagnostics[0].startsWith(
        QStringLiteral("Нет связи с сервером: subscription body is not valid JSON")))
        << diagnostics[0].toStdString();
}

// What the JSON reader refuses reaches the diagnostic line as a position, never as a piece of
// the body (which may hold node credentials).
TEST_F(SubscriptionClientTest, BodiesTheReaderRefusesShowOnlyWhereTheyBreak)
{
    // A million opening brackets followed by a million closing ones, far past the reader's depth
    // limit.
    const QByteArray deep = QByteArray(1'000'000, '[') + QByteArray(1'000'000, ']');
    // Positions count bytes from 1 and point at the last byte of the offending token: 2e999 spans
    // bytes 26 to 30, and the unexpected string "n" after the missing comma spans bytes 22 to 24.
    struct Case {
        const char *name;
        QByteArray body;
        std::string failure;
    } cases[] = {
        {"a number out of range", R"([{"id":"secret-uuid","n":2e999}])",
         "number out of range at byte 30"},
        {"a syntax error", R"([{"id":"secret-uuid" "n":1}])", "syntax error at byte 24"},
        {"nested past the limit", "[{\"id\":\"secret-uuid\",\"n\":" + deep + "}]",
         "nested deeper than 64 levels"},
    };
    // Each case reroutes all four mirrors and builds a fresh client, so no mirror is remembered
    // from the case before.
    for (const Case &c : cases) {
        for (int i = 1; i <= 4; ++i)
            serve(i, FixtureResponse::text(200, c.body));
        diagnostics.clear();
        auto client = this->client();
        EXPECT_TRUE(fetchFails(*client).offline) << c.name;
        ASSERT_EQ(diagnostics.size(), 1) << c.name;
        // The line must equal the reason exactly, so no part of the body such as "secret-uuid" can
        // appear in it.
        EXPECT_EQ(diagnostics[0].toStdString(),
                  "Нет связи с сервером: subscription body is not valid JSON: " + c.failure)
            << c.name;
    }
}

// A subscription body of `size` bytes that parses: the usual nodes, then blanks.
QByteArray nodesOfSize(qsizetype size)
{
    // Pads kNodes with spaces to exactly size bytes; size must be at least kNodes.size(), which
    // counts the UTF-8 bytes of the Cyrillic remarks.
    return kNodes + QByteArray(size - kNodes.size(), ' ');
}

// Bodies beyond the limit fail that mirror like a broken connection, announced or not, and
// whatever a compression would make of them: the client takes them as they come over the wire.
TEST_F(SubscriptionClientTest, BodiesOverTheLimitFailTheirMirror)
{
    const qint64 limit = SubscriptionClient::kSubscriptionBodyLimit;
    FixtureResponse unannounced = FixtureResponse::text(200, nodesOfSize(limit + 1));
    unannounced.noContentLength = true;
    // The same oversized body without Content-Length, sent 256 KiB every millisecond, so the limit
    // must be enforced while the body arrives.
    FixtureResponse trickling = unannounced;
    trickling.trickleBytes = 256 * 1024;
    trickling.trickleEvery = 1ms;
    // qCompress puts a four-byte length before a zlib stream; mid(4) leaves the bare stream,
    // labelled deflate, whose wire size is small.
    FixtureResponse compressed =
        FixtureResponse::text(200, qCompress(nodesOfSize(limit + 1)).mid(4));
    compressed.headers.append(std::pair<QByteArray, QByteArray>("Content-Encoding", "deflate"));
    // The head announces limit + 1 bytes, but the fixture stops after sending kNodes, so the
    // mirror can only fail within the time limit by being refused on the announced length.
    FixtureResponse lyingLength = FixtureResponse::text(200, kNodes);
    lyingLength.headers.append(
        std::pair<QByteArray, QByteArray>("Content-Length", QByteArray::number(limit + 1)));
    lyingLength.stallAfterBytes = kNodes.size();
    const struct {
        const char *name;
        FixtureResponse first;
        bool firstServes;
    } cases[] = {
        {"at the limit", FixtureResponse::text(200, nodesOfSize(limit)), true},
        {"announced, one byte over", FixtureResponse::text(200, nodesOfSize(limit + 1)), false},
        {"unannounced, one byte over", unannounced, false},
        {"unannounced, in pieces", trickling, false},
        {"compressed", compressed, false},
        {"announced over, nothing sent after the head", lyingLength, false},
    };
    // Each case runs on a fresh client so the first mirror is always tried first; a failing first
    // mirror must give way to mirror 2.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        diagnostics.clear();
        serve(1, c.first);
        serve(2, FixtureResponse::text(200, R"([{"remarks":"Второе зеркало"}])"));
        auto client = this->client();
        const QStringList nodes = ids(runSync(client->fetch(kToken), 20s));
        EXPECT_EQ(nodes,
                  c.firstServes ? QStringList({"Один", "Два"}) : QStringList({"Второе зеркало"}));
        EXPECT_EQ(asked, c.firstServes ? QList<int>({1}) : QList<int>({1, 2}));
        // The client asks for the identity encoding on every request, so the size it checks is the
        // size sent over the wire.
        EXPECT_EQ(mirrors[0]->requests().last().header("Accept-Encoding"), QByteArray("identity"));
    }
    // Everywhere too large: offline, and the line says why.
    for (int i = 1; i <= 4; ++i)
        serve(i, unannounced);
    auto c = client();
    EXPECT_TRUE(fetchFails(*c).offline);
    ASSERT_EQ(diagnostics.size(), 1);
    EXPECT_TRUE(diagnostics[0].contains(QStringLiteral("%1").arg(limit)))
        << diagnostics[0].toStdString();
}

// A 204 with no body gives an empty node list and no notice, still reads the user-info header
// given in lower case, and marks the mirror as working.
TEST_F(SubscriptionClientTest, NoContentIsAnEmptyResult)
{
    FixtureResponse empty;
    empty.status = 204;
    serve(1, withHeader(empty, "subscription-userinfo", "total=7"));
    auto c = client();
    const SubscriptionResult r = runSync(c->fetch(kToken));
    EXPECT_TRUE(r.nodes.isEmpty());
    EXPECT_EQ(r.notice, std::nullopt);
    EXPECT_EQ(r.info.total, 7);
    EXPECT_EQ(c->lastGoodBase(), mirrors[0]->baseUrl());
}

// The first base refuses connections; the second is HTTPS and passes only because the fixture's CA
// certificates are handed to the client.
TEST_F(SubscriptionClientTest, HttpsMirrorTrustedThroughTheGivenCa)
{
    FixtureServer tls(true);
    tls.route(kPath, kOk);
    const QStringList b{QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), tls.baseUrl(),
                        mirrors[2]->baseUrl(), mirrors[3]->baseUrl()};
    auto c = client(b, {}, FixtureServer::caCertificates());
    EXPECT_EQ(ids(runSync(c->fetch(kToken))).size(), 2);
    EXPECT_EQ(c->lastGoodBase(), tls.baseUrl());
}

// Every request the first mirror gets is recorded, whatever its path, to see where each token ends
// up.
TEST_F(SubscriptionClientTest, TokenStaysInsideItsPathSegment)
{
    QList<QByteArray> paths;
    mirrors[0]->setFallback([&paths](const ReceivedRequest &r) {
        paths << r.target;
        return FixtureResponse::text(200, "[]");
    });
    auto c = client();
    // "/", "?", "#" and spaces must be percent-encoded, and "..." is no dot segment, so these four
    // tokens each send a request.
    for (const QString &token : {QStringLiteral("../../admin"), QStringLiteral("a/b?c=d#e"),
                                 QStringLiteral("..."), QStringLiteral("ключ 1")})
        runSync(c->fetch(token));
    // A dot segment cannot be escaped at all: no key has that name, and nothing is sent.
    for (const QString &token : {QStringLiteral("."), QStringLiteral("..")}) {
        try {
            runSync(c->fetch(token));
            ADD_FAILURE() << "no exception";
        } catch (const SubscriptionException &e) {
            EXPECT_FALSE(e.offline);
        }
    }
    // Only the four tokens above reached the mirror; "." and ".." were refused before sending.
    ASSERT_EQ(paths.size(), 4);
    for (const QByteArray &p : paths) {
        ASSERT_TRUE(p.startsWith("/api/sub/")) << p.toStdString();
        // Nine characters is the length of "/api/sub/"; what follows must be a single segment.
        const QByteArray rest = p.mid(9);
        EXPECT_FALSE(rest.contains('/') || rest.contains('?') || rest.contains('#') || rest == "..")
            << p.toStdString();
    }
    // "ключ 1" is sent as its UTF-8 bytes percent-encoded, with the space as %20.
    EXPECT_EQ(paths[3], "/api/sub/%D0%BA%D0%BB%D1%8E%D1%87%201");
}

TEST_F(SubscriptionClientTest, DiagnosticLineNeverShowsTheToken)
{
    SilentListener silent;
    FixtureServer tls(true);
    tls.route(kPath, kOk);
    serve(1, closing());
    // The body is truncated JSON that begins with the token, so a parse error quoting the body
    // would leak it.
    serve(2, FixtureResponse::text(200, "[" + QByteArray(kToken.toUtf8())));
    serve(3, kUnavailable); // Qt's own text for it names the request URL
    // A peer that does not speak HTTP.
    QTcpServer garbage;
    ASSERT_TRUE(garbage.listen(QHostAddress::LocalHost, 0));
    // The peer answers its first data with a non-HTTP banner and hangs up.
    QObject::connect(&garbage, &QTcpServer::newConnection, [&garbage] {
        while (QTcpSocket *s = garbage.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                s->write("SSH-2.0-OpenSSH_9.2\r\nnot http at all\r\n\r\n");
                s->disconnectFromHost();
            });
        }
    });
    // Each kind of failure is tried alone, as all four bases, so the one line comes from that
    // failure only.
    const QStringList kinds{QStringLiteral("http://127.0.0.1:%1").arg(garbage.serverPort()),
                            mirrors[0]->baseUrl(),
                            mirrors[1]->baseUrl(),
                            mirrors[2]->baseUrl(),
                            QStringLiteral("http://127.0.0.1:%1").arg(closedPort()),
                            silent.baseUrl(),
                            tls.baseUrl()};
    SubscriptionTimings quick;
    // A short exchange limit keeps the listener that never answers from taking the full default
    // time.
    quick.subscriptionExchange = 500ms;
    for (const QString &base : kinds) {
        diagnostics.clear();
        auto c = client({base, base, base, base}, quick);
        EXPECT_TRUE(fetchFails(*c).offline);
        ASSERT_EQ(diagnostics.size(), 1);
        // Both the token and the word "secret" are checked without regard to case.
        EXPECT_FALSE(diagnostics[0].contains(kToken, Qt::CaseInsensitive))
            << diagnostics[0].toStdString();
        EXPECT_FALSE(diagnostics[0].contains(QStringLiteral("secret"), Qt::CaseInsensitive))
            << diagnostics[0].toStdString();
    }
}

TEST(RedactToken, MasksPlainAndEncodedForms)
{
    // The encoded form is found as well: "abc/def x" appears in the URL as abc%2Fdef%20x.
    EXPECT_EQ(redactToken(QStringLiteral("GET https://h/api/sub/abc%2Fdef%20x failed"),
                          QStringLiteral("abc/def x")),
              QStringLiteral("GET https://h/api/sub/*** failed"));
    // Matching ignores case, so both Tok_1234 and tok_1234 are masked.
    EXPECT_EQ(redactToken(QStringLiteral("a Tok_1234 b tok_1234"), QStringLiteral("Tok_1234")),
              QStringLiteral("a *** b ***"));
    // An empty token leaves the text as it was.
    EXPECT_EQ(redactToken(QStringLiteral("text"), QString()), QStringLiteral("text"));
}

// With the real limits, four listeners that never answer must take about eight seconds each in
// turn: the whole fetch lands between 31 and 36 seconds.
TEST_F(SubscriptionClientTest, FourSilentMirrorsGiveUpWithinEightSecondsEach)
{
    std::array<SilentListener, 4> silent;
    QStringList b;
    for (const auto &s : silent)
        b << s.baseUrl();
    auto c = client(b); // the real time limits
    QElapsedTimer clock;
    clock.start();
    const SubscriptionException e = fetchFails(*c, 60s);
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(e.offline);
    for (const auto &s : silent)
        EXPECT_EQ(s.accepted(), 1);
    EXPECT_GE(elapsed, 31'000) << "four mirrors of 8 s each took " << elapsed << " ms";
    EXPECT_LT(elapsed, 36'000) << "four mirrors of 8 s each took " << elapsed << " ms";
    std::printf("four silent mirrors: %lld ms\n", static_cast<long long>(elapsed));

    // As the mirrors saw it: each was asked only after the one before had been given up, and
    // each was held for its own whole limit. Arrival and close are both seen through this
    // thread's event loop, so the margin covers a loaded machine's delay between the two.
    waitUntil([&] {
        return std::all_of(silent.begin(), silent.end(), [](const SilentListener &s) {
            return s.accepted() == 1 && s.held()[0].closedMs;
        });
    });
    qint64 previousAccepted = -1;
    for (int i = 0; i < 4; ++i) {
        const auto held = silent[i].held();
        ASSERT_EQ(held.size(), 1) << "mirror " << i + 1;
        ASSERT_TRUE(held[0].closedMs) << "mirror " << i + 1 << " was never given up";
        // Each connection is held at least 7.5 seconds, and each accept comes at least 7.5 seconds
        // after the one before, which shows the mirrors were tried one after another and not at
        // once.
        EXPECT_GE(*held[0].closedMs - held[0].acceptedMs, 7'500) << "mirror " << i + 1;
        if (previousAccepted >= 0)
            EXPECT_GE(held[0].acceptedMs - previousAccepted, 7'500) << "mirror " << i + 1;
        previousAccepted = held[0].acceptedMs;
    }
}

// ---- Account requests ----

const QByteArray kCode = "/api/web/cabinet/resend-code";
const QByteArray kLogin = "/api/web/cabinet/login";

// Account requests go to the third base first: a POST with a plain JSON body holding the email,
// and without the device id header.
TEST_F(SubscriptionClientTest, AccountRequestsGoToTheThirdBaseWithPlainJson)
{
    FixtureResponse empty;
    empty.headers = {{"Content-Type", "application/json"}};
    serve(3, kCode, empty);
    auto c = client();
    runSync(c->requestEmailCode(QStringLiteral("почта@example.com")));
    EXPECT_EQ(asked, QList<int>({3}));
    const ReceivedRequest req = mirrors[2]->requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, kCode);
    EXPECT_EQ(req.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(QString::fromUtf8(req.body), QStringLiteral(R"({"email":"почта@example.com"})"));
    EXPECT_EQ(req.header("X-HWID"), std::nullopt);
}

// One refusal from the account server and the message the client must raise for it.
struct AccountAnswer {
    const char *name;
    int status;
    std::optional<QByteArray> contentType;
    QByteArray body;
    QString message;
};

std::ostream &operator<<(std::ostream &os, const AccountAnswer &c)
{
    return os << c.name;
}

class AccountErrors : public SubscriptionClientTest,
                      public testing::WithParamInterface<AccountAnswer> {};

// A refusal the reader accepts ends the request with the server's text: mirror 4, which would
// succeed, is never asked.
TEST_P(AccountErrors, EndTheRequestWithTheServersText)
{
    const AccountAnswer &row = GetParam();
    FixtureResponse r;
    r.status = row.status;
    r.body = row.body;
    if (row.contentType)
        r.headers = {{"Content-Type", *row.contentType}};
    serve(3, kLogin, r);
    serve(4, kLogin,
          FixtureResponse::json(200, R"({"subscription_url":"https://h/sub/AAAAAAAAAA"})"));
    auto c = client();
    try {
        runSync(c->loginByEmail(QStringLiteral("a@b.c"), QStringLiteral("1234")));
        FAIL() << "no exception";
    } catch (const SubscriptionException &e) {
        EXPECT_EQ(e.message, row.message);
        EXPECT_FALSE(e.offline);
    }
    EXPECT_EQ(asked, QList<int>({3}));
}

// The message is the "error" member as text, a number included; otherwise "Сервер ответил кодом
// N.". JSON types match without regard to case, a quoted charset is accepted, named code pages are
// decoded, and text without a charset, no type or an unknown charset are read as Latin-1.
INSTANTIATE_TEST_SUITE_P(
    Answers, AccountErrors,
    testing::Values(AccountAnswer{"error_text", 400, "application/json",
                                  R"({"error":"Неверный код"})", "Неверный код"},
                    AccountAnswer{"error_number", 429, "application/json", R"({"error":5})", "5"},
                    AccountAnswer{"error_null", 500, "application/json", R"({"error":null})",
                                  "Сервер ответил кодом 500."},
                    AccountAnswer{"no_error_member", 401, "application/json", R"({"detail":"x"})",
                                  "Сервер ответил кодом 401."},
                    AccountAnswer{"array_answer", 400, "application/json", "[1,2]",
                                  "Сервер ответил кодом 400."},
                    AccountAnswer{"empty_body", 403, std::nullopt, "", "Сервер ответил кодом 403."},
                    AccountAnswer{"json_case_insensitive", 400, "Application/JSON",
                                  R"({"error":"Ошибка"})", "Ошибка"},
                    AccountAnswer{"quoted_charset", 400, "application/json; charset=\"UTF-8\"",
                                  R"({"error":"Ошибка"})", "Ошибка"},
                    AccountAnswer{"windows_1251", 400, "application/json; charset=windows-1251",
                                  "{\"error\":\"\xCE\xF8\xE8\xE1\xEA\xE0\"}", "Ошибка"},
                    AccountAnswer{"latin1_named", 400, "text/plain; charset=iso-8859-1",
                                  "{\"error\":\"caf\xE9\"}", "café"},
                    AccountAnswer{"text_without_charset_is_latin1", 400, "text/plain",
                                  R"({"error":"Ошибка"})", QString::fromLatin1("Ошибка")},
                    AccountAnswer{"no_content_type_is_latin1", 400, std::nullopt,
                                  R"({"error":"Ошибка"})", QString::fromLatin1("Ошибка")},
                    AccountAnswer{"unknown_charset_is_latin1", 400,
                                  "application/json; charset=x-unknown", R"({"error":"Ошибка"})",
                                  QString::fromLatin1("Ошибка")}),
    [](const auto &info) { return std::string(info.param.name); });

// An HTML 500 or a 200 that is not JSON is no answer, so the request moves on to the fourth base
// without a diagnostic line.
TEST_F(SubscriptionClientTest, UnreachableOrNonJsonAccountAnswersMoveOn)
{
    serve(3, kCode, kHtml500);
    serve(4, kCode, FixtureResponse::json(200, "{}"));
    auto c = client();
    runSync(c->requestEmailCode(QStringLiteral("a@b.c")));
    EXPECT_EQ(asked, QList<int>({3, 4}));

    // No memory of a working base: the next request starts with the third again.
    asked.clear();
    serve(3, kCode, FixtureResponse::text(200, "<html>ok</html>", "text/html"));
    runSync(c->requestEmailCode(QStringLiteral("a@b.c")));
    // Account requests remember no working base: the next one starts at the third again.
    EXPECT_EQ(asked, QList<int>({3, 4}));
    EXPECT_TRUE(diagnostics.isEmpty());
}

TEST_F(SubscriptionClientTest, AccountAnswersOverTheLimitMoveOn)
{
    const qint64 limit = SubscriptionClient::kAccountBodyLimit;
    // The 13-byte object followed by limit spaces is limit + 13 bytes; padded.left(limit) keeps
    // the whole object and limit - 13 spaces, exactly at the limit.
    const QByteArray padded = "{\"error\":\"x\"}" + QByteArray(limit, ' ');
    FixtureResponse unannounced = FixtureResponse::json(400, padded);
    unannounced.noContentLength = true;
    const struct {
        const char *name;
        FixtureResponse third;
    } cases[] = {
        {"announced", FixtureResponse::json(400, padded)},
        {"unannounced", unannounced},
    };
    // Too large is no answer, announced or not, so the fourth base is asked and its success ends
    // the request.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        serve(3, kCode, c.third);
        serve(4, kCode, FixtureResponse::json(200, "{}"));
        auto client = this->client();
        runSync(client->requestEmailCode(QStringLiteral("a@b.c")), 20s);
        EXPECT_EQ(asked, QList<int>({3, 4}));
    }
    // At the limit the answer counts: its error text ends the request.
    serve(3, kCode, FixtureResponse::json(400, padded.left(limit)));
    auto client = this->client();
    try {
        runSync(client->requestEmailCode(QStringLiteral("a@b.c")), 20s);
        ADD_FAILURE() << "no exception";
    } catch (const SubscriptionException &e) {
        EXPECT_EQ(e.message, QStringLiteral("x"));
    }
}

// With a 300 ms account limit the silent third base is given up and the fourth serves; when the
// fourth then answers with an HTML 500, both have failed, the request is offline and the line
// gives code 500.
TEST_F(SubscriptionClientTest, AccountTimeOutMovesOnAndBothFailingIsOffline)
{
    SilentListener silent;
    QStringList b = bases();
    b[2] = silent.baseUrl();
    serve(4, kCode, FixtureResponse::json(200, "{}"));
    SubscriptionTimings quick;
    quick.accountExchange = 300ms;
    auto c = client(b, quick);
    runSync(c->requestEmailCode(QStringLiteral("a@b.c")));
    EXPECT_EQ(silent.accepted(), 1);

    serve(4, kCode, kHtml500);
    try {
        runSync(c->requestEmailCode(QStringLiteral("a@b.c")));
        FAIL() << "no exception";
    } catch (const SubscriptionException &e) {
        EXPECT_TRUE(e.offline);
        EXPECT_EQ(e.message,
                  QStringLiteral("Нет связи с сервером. Проверьте интернет и попробуйте ещё раз."));
    }
    ASSERT_EQ(diagnostics.size(), 1);
    EXPECT_TRUE(diagnostics[0].startsWith(QStringLiteral("Нет связи с сервером: код 500")))
        << diagnostics[0].toStdString();
}

// An answer the JSON reader refuses is no answer from that mirror, whatever its status: the
// second account mirror is asked, and nothing but a SubscriptionException leaves the client.
TEST_F(SubscriptionClientTest, AccountAnswersTheReaderRefusesMoveOnToTheNextMirror)
{
    const QByteArray deep = QByteArray(1'000'000, '[') + QByteArray(1'000'000, ']');
    struct Case {
        const char *name;
        int status;
        QByteArray body;
    } cases[] = {
        {"number out of range, success", 200, R"({"subscription_url":1e999})"},
        {"number out of range, refusal", 400, R"({"error":1e999})"},
        {"nested past the limit", 400, "{\"error\":" + deep + "}"},
    };
    for (const Case &c : cases) {
        asked.clear();
        serve(3, kLogin, FixtureResponse::json(c.status, c.body));
        serve(4, kLogin,
              FixtureResponse::json(200, R"({"subscription_url":"https://h/sub/AAAAAAAAAA"})"));
        auto client = this->client();
        EXPECT_EQ(runSync(client->loginByEmail(QStringLiteral("a@b.c"), QStringLiteral("1"))),
                  QStringLiteral("AAAAAAAAAA"))
            << c.name;
        EXPECT_EQ(asked, QList<int>({3, 4})) << c.name;
    }
}

// One login answer and the token it should yield.
struct LoginAnswer {
    const char *name;
    QByteArray body;
    std::optional<QString> token; // none: "no subscription on this address"
};

std::ostream &operator<<(std::ostream &os, const LoginAnswer &c)
{
    return os << c.name;
}

class LoginAnswers : public SubscriptionClientTest,
                     public testing::WithParamInterface<LoginAnswer> {};

// The token is the last path segment of subscription_url with the fragment dropped, and a number
// is taken as its text; any other shape raises "no subscription", which is not offline. The code
// is sent as a string, so its leading zeros stay.
TEST_P(LoginAnswers, GiveTheTokenOrNoSubscription)
{
    FixtureResponse r;
    r.body = GetParam().body;
    serve(3, kLogin, r);
    auto c = client();
    std::optional<QString> token;
    try {
        token = runSync(c->loginByEmail(QStringLiteral("a@b.c"), QStringLiteral("0042")));
    } catch (const SubscriptionException &e) {
        EXPECT_EQ(e.message, QStringLiteral("На этой почте пока нет подписки."));
        EXPECT_FALSE(e.offline);
    }
    EXPECT_EQ(token, GetParam().token);
    EXPECT_EQ(mirrors[2]->requests().at(0).body, R"({"email":"a@b.c","code":"0042"})");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LoginAnswers,
    testing::Values(
        LoginAnswer{"link", R"({"subscription_url":"https://h.example/sub/Abcdef12345#x"})",
                    "Abcdef12345"},
        LoginAnswer{"empty_body", "", std::nullopt},
        LoginAnswer{"null_url", R"({"subscription_url":null})", std::nullopt},
        LoginAnswer{"url_without_path", R"({"subscription_url":"https://h.example"})",
                    std::nullopt},
        LoginAnswer{"number", R"({"subscription_url":12345678})", "12345678"},
        LoginAnswer{"not_an_object", R"(["https://h.example/sub/Abcdef12345"])", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
