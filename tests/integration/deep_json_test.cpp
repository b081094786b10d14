// JSON nested from outside, read on a thread with the stack of a Windows main thread (1 MB):
// the subscription body, the account answer, the update manifest, the caches and the
// preferences file. Nested 100,000 deep (200 KB; the manifest 20,000 deep, within its answer
// limit), each is refused as its own format error;
// nested to the limit, a subscription is read, copied, cached and read back.
#include "core/preferences.h"
#include "core/subscription.h"
#include "core/updater.h"

#include "loopback/fixture_server.h"
#include "loopback/manifest_signer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

using namespace tarnel;
using namespace tarnel::loopback;

namespace {

constexpr int kDeep = 100'000;
// The manifest comes within the updater's 64 KiB answer limit: 20,000 levels (40 KB) already
// overflow a 1 MB stack when nothing limits the depth.
constexpr int kManifestDeep = 20'000;

// Writes depth '[' characters, then inner, then depth ']' characters. For example, nested(2, "1")
// is "[[1]]", and an empty inner gives empty arrays nested depth deep.
QByteArray nested(int depth, const QByteArray &inner = {})
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

// Runs `work` on a thread with a 1 MB stack while this thread serves the fixtures.
void onSmallStack(const std::function<void()> &work)
{
    // QThread::create wraps work, and the unique_ptr deletes the thread object when onSmallStack
    // returns.
    std::unique_ptr<QThread> thread(QThread::create(work));
    // Set before start(), as QThread requires for the size to apply to the new thread.
    thread->setStackSize(1024 * 1024);
    thread->start();
    // Polls instead of blocking, so this thread keeps serving the fixture mirrors that the work
    // contacts. A stack overflow in work would end the whole test process, so returning here shows
    // the code under test survived.
    ASSERT_TRUE(waitUntil([&] { return thread->isFinished(); }, 60s));
}

// Names the outcome of call. It gives "refused: " plus the message when Error is thrown, "other
// error: " for any other std::exception, and "accepted" when call returns. Error is caught first,
// so it wins even when it also derives from std::exception.
template <class Error> std::string failure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Error &e) {
        return std::string("refused: ") + e.what();
    } catch (const std::exception &e) {
        return std::string("other error: ") + e.what();
    }
    return "accepted";
}

class DeepJson : public testing::Test {
  protected:
    QTemporaryDir dir;
    // Mirrors 0 and 1 serve the subscription and the manifest, and mirrors 2 and 3 serve login. In
    // each pair the first gives the deep or failing answer and the second a good one.
    FixtureServer mirrors[4];
    ManifestSigner signer;

    QStringList bases() const
    {
        QStringList b;
        for (const auto &m : mirrors)
            b << m.baseUrl();
        return b;
    }
};

// Each row runs on the 1 MB stack and yields a string compared with its expected value. At the
// end, mirror 1 must have had no manifest request, because a damaged envelope ends the check
// instead of moving on.
TEST_F(DeepJson, NestingFromOutsideIsRefusedAsEachFormatsOwnError)
{
    // The deep value is the node's first member, placed before "remarks".
    const QByteArray deepMember = "{\"x\":" + nested(kDeep) + ",\"remarks\":\"A\"}";
    const QByteArray goodNodes = R"([{"remarks":"Один"}])";
    const QByteArray token = "Tok3n_deep";
    mirrors[0].route("/api/sub/" + token, FixtureResponse::text(200, "[" + deepMember + "]"));
    mirrors[1].route("/api/sub/" + token, FixtureResponse::text(200, goodNodes));
    mirrors[2].route("/api/web/cabinet/login",
                     FixtureResponse::json(400, "{\"x\":" + nested(kDeep) + ",\"error\":\"E\"}"));
    mirrors[3].route(
        "/api/web/cabinet/login",
        FixtureResponse::json(200, R"({"subscription_url":"https://h/sub/Abcdef123"})"));
    const QByteArray manifest = "/downloads/tarnel/version.json";
    // The signature is a real one over the "{}" payload, so the refusal can only come from the
    // envelope's depth.
    mirrors[0].route(manifest, FixtureResponse::json(
                                   200, "{\"x\":" + nested(kManifestDeep) + R"(,"payload":"{}","sig":")" +
                                            signer.signature("{}").toBase64() + "\"}"));
    mirrors[1].route(manifest, FixtureResponse::json(200, signer.envelope("{}")));
    const QString prefsFile = dir.filePath(QStringLiteral("deep.json"));
    {
        QFile f(prefsFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The inner scope closes the file before Preferences reads it.
        f.write("{\"x\":" + nested(kDeep) + ",\"connect_mode\":\"proxy\"}");
    }

    struct Row {
        const char *name;
        std::function<std::string()> outcome;
        std::string expected;
    } rows[] = {
        {"subscription body",
         [] {
             return failure<SubscriptionFormatError>(
                 [] { parseSubscriptionBody(QString::fromLatin1(nested(kDeep)), std::nullopt); });
         },
         "refused: subscription body is not valid JSON: nested deeper than 64 levels"},
        {"a node's first member",
         [&] {
             return failure<SubscriptionFormatError>([&] {
                 parseSubscriptionBody(QString::fromLatin1("[" + deepMember + "]"), std::nullopt);
             });
         },
         "refused: subscription body is not valid JSON: nested deeper than 64 levels"},
        {"Base64 of a nested body",
         [] {
             return failure<SubscriptionFormatError>([] {
                 parseSubscriptionBody(QString::fromLatin1(nested(kDeep).toBase64()), std::nullopt);
             });
         },
         "refused: subscription body is not valid JSON: nested deeper than 64 levels"},
        {"a mirror's subscription: the next mirror serves",
         [&] {
             Preferences prefs(dir.filePath(QStringLiteral("fetch.json")));
             SubscriptionClient client(prefs, bases());
             client.setDiagnosticSink([](const QString &) {});
             const auto result = runSync(client.fetch(QString::fromLatin1(token)), 30s);
             // One node means mirror 1's body was used after mirror 0's deep body was refused.
             return result.nodes.size() == 1 ? std::string("next mirror")
                                             : std::string("wrong nodes");
         },
         "next mirror"},
        {"an account answer: the next mirror serves",
         [&] {
             Preferences prefs(dir.filePath(QStringLiteral("login.json")));
             SubscriptionClient client(prefs, bases());
             // The expected value is the token part of the subscription_url served by mirror 3.
             // Mirror 2 answers with a 400 and a deep body.
             return runSync(client.loginByEmail(QStringLiteral("a@b.c"), QStringLiteral("1")), 30s)
                 .toStdString();
         },
         "Abcdef123"},
        {"the update manifest's envelope: damaged, the other mirror not asked",
         [&] {
             UpdaterConfig config;
             config.publicKey = signer.publicKey();
             config.bases = {mirrors[0].baseUrl(), mirrors[1].baseUrl()};
             config.appVersion = QStringLiteral("0.3.7");
             Updater updater(config);
             try {
                 runSync(updater.check(), 30s);
             } catch (const UpdateException &e) {
                 // The exception's message() is compared, not what().
                 return e.message().toStdString();
             }
             return std::string("no update failure");
         },
         "Файл версий повреждён."},
        {"a signed payload: an ordinary error",
         [&] {
             // The deep value sits inside a correctly signed payload. It gets past the envelope
             // and fails while the payload is read, with an exception other than UpdateException,
             // hence "other error".
             const QByteArray envelope = signer.envelope("{\"windows\":" + nested(kDeep) + "}");
             return failure<UpdateException>([&] {
                 parseVersionFile(QString::fromLatin1(envelope), signer.publicKey(),
                                  QStringLiteral("0.3.7"));
             });
         },
         "other error: файл версий вложен слишком глубоко"},
        {"cached nodes",
         [] {
             return failure<CachedFormError>([] {
                 // The expected message for cached nodes names 65 levels, unlike the 64 of the
                 // other formats.
                 nodesFromCache(QString::fromLatin1(R"([{"id":"a","title":"a","config":{"x":)" +
                                                    nested(kDeep) + "}}]"));
             });
         },
         "refused: cached nodes: nested deeper than 65 levels"},
        {"cached info",
         [] {
             return failure<CachedFormError>([] {
                 infoFromCache(QString::fromLatin1("{\"x\":" + nested(kDeep) + ",\"total\":1}"));
             });
         },
         "refused: cached subscription info: nested deeper than 64 levels"},
        {"the preferences file: moved aside",
         [&] {
             Preferences prefs(prefsFile);
             // The result is "read" if no moved-aside path exists or if a connect_mode value was
             // still read. Only a file that was moved aside, with nothing read from it, gives
             // "moved aside".
             return prefs.movedAsidePath().isEmpty() || prefs.string(QStringLiteral("connect_mode"))
                        ? std::string("read")
                        : std::string("moved aside");
         },
         "moved aside"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string outcome;
        // outcome is written on the worker thread and read here only after that thread has
        // finished.
        onSmallStack([&] { outcome = row.outcome(); });
        EXPECT_EQ(outcome, row.expected);
    }
    EXPECT_EQ(mirrors[1].requestCount(manifest), 0);
}

TEST_F(DeepJson, ASubscriptionNestedToTheLimitIsReadCopiedAndCached)
{
    // The array and the node object are two levels; the member fills the rest.
    const auto body = [](int memberDepth) {
        return QString::fromLatin1(R"([{"remarks":"A","x":)" + nested(memberDepth, "1") + "}]");
    };
    onSmallStack([&] {
        // The outer array, the node object and kJsonDepthLimit - 2 arrays make exactly the limit,
        // so this is the deepest body accepted. The EXPECT_THROW at the end shows that one level
        // more is refused.
        const SubscriptionResult result = parseSubscriptionBody(body(kJsonDepthLimit - 2), {});
        ASSERT_EQ(result.nodes.size(), 1);
        // Copying the list, serialising each node and reading the cache back all run on the small
        // stack too, at full depth.
        const QList<VNode> copy = result.nodes;
        Json cache = Json::array();
        for (const VNode &node : copy)
            cache.push_back(node.toJson());
        const QList<VNode> back = nodesFromCache(QString::fromStdString(cache.dump()));
        ASSERT_EQ(back.size(), 1);
        // The config survives the cache round trip unchanged.
        EXPECT_EQ(back[0].config, result.nodes[0].config);
        EXPECT_THROW(parseSubscriptionBody(body(kJsonDepthLimit - 1), {}), SubscriptionFormatError);
    });
}

} // namespace
