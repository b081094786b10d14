// The updater against local mirrors: the manifest check across two bases, the installer
// download with its size, digest and stall limits, and tarnelctl's update subcommands.
#include "core/files.h"
#include "core/updater.h"
#include "loopback/fixture_server.h"
#include "loopback/manifest_signer.h"
#include "tests/support/compat_state.h"
#include "tests/support/engine_harness.h"
#include "tests/support/tarnelctl_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

namespace tarnel {
namespace {

using loopback::FixtureResponse;
using loopback::FixtureServer;
using loopback::ManifestSigner;

// The manifest and the installer sit in the same folder on every fixture mirror, and the
// installer's name there is kInstallerName, the name publish() puts in the manifest.
const QByteArray kManifest = "/downloads/tarnel/version.json";
const QByteArray kInstallerName = "Tarnel-0.4.0.exe";
const QByteArray kInstallerPath = "/downloads/tarnel/Tarnel-0.4.0.exe";

// Gives deterministic filler that does not depend on the total size, so installerBytes(n).left(k)
// equals installerBytes(k) and a download can be compared with a fresh call; byte 0 is 7, byte 1
// is 38, and the pattern repeats every 251 bytes.
QByteArray installerBytes(qsizetype size)
{
    // The array is allocated zero-filled so that every index written below exists; size zero gives
    // an empty array and the loop never runs.
    QByteArray data(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 31 + 7) % 251);
    return data;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty, so comparing it with expected bytes fails the
    // expectation instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a failed call raised: the UpdateException's message, or "other: <what>".
template <class T> QString failureOf(QCoro::Task<T> task, Millis limit = 10s)
{
    // Runs the task on the event loop until it finishes or `limit` passes. A normal return gives
    // the marker <no exception>, which tests compare against when they expect success without
    // needing the result.
    try {
        runSync(std::move(task), limit);
        return QStringLiteral("<no exception>");
    } catch (const UpdateException &e) {
        return e.message();
    } catch (const RunSyncTimeout &) {
        // A task that outlives `limit` becomes <hung> instead of propagating, so one stuck case
        // fails its own expectation and the loop still goes on to the next case.
        return QStringLiteral("<hung>");
    } catch (const std::exception &e) {
        // Any other std::exception keeps its what() after the "other: " prefix. Several tests
        // assert only this prefix, meaning the failure is not one of the updater's UpdateException
        // messages.
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
}

// Each test gets a fresh signing key pair, two plain HTTP fixture mirrors and a temporary folder,
// so routes and request counts never carry over from one test to the next.
class UpdaterTest : public ::testing::Test {
  protected:
    // With no bases given, the configuration lists the two mirrors in the order first, second.
    // That is the order a check tries them, and a new Updater starts with its base at the first.
    UpdaterConfig config(QStringList bases = {}) const
    {
        UpdaterConfig c;
        c.publicKey = signer.publicKey();
        c.bases = bases.isEmpty() ? QStringList{first.baseUrl(), second.baseUrl()} : bases;
        // 0.3.7 is older than the 0.4.0 that publish() offers and equal to the version some
        // manifests below carry; the updater treats an equal version as nothing newer.
        c.appVersion = QStringLiteral("0.3.7");
        // Every download lands under the test's temporary folder, so tests can inspect the files,
        // replace them or put links in their place.
        c.downloadDir = folder();
        // Short limits, so a silent mirror costs little; tests about a limit set their own.
        c.timings.connect = 2s;
        c.timings.open = 2s;
        c.timings.head = 2s;
        c.timings.body = 2s;
        c.timings.downloadConnect = 2s;
        c.timings.stall = 2s;
        return c;
    }
    // The folder sits two levels below the temporary root, so tests can check that nothing escaped
    // into user/ or the root itself.
    QString folder() const { return temp.filePath(QStringLiteral("user/TarnelUpdate")); }

    // Serves a signed manifest offering `installer` on `server`, and the installer itself.
    void publish(FixtureServer &server, const QByteArray &installer)
    {
        // The digest goes into the manifest upper-cased, yet the first check test expects
        // update->sha256 in sha256Hex's own form. The check therefore normalises case, as
        // tarnelctl's manifest output also shows when it turns ABC into abc.
        const QByteArray payload =
            loopback::windowsPayload(QStringLiteral("0.4.0"), QString::fromLatin1(kInstallerName),
                                 loopback::sha256Hex(installer).toUpper(), installer.size());
        // Routing a path again replaces the earlier answer on that server; the tests below rely on
        // this when they re-route the manifest inside loops.
        server.route(kManifest, FixtureResponse::json(200, signer.envelope(payload)));
        server.route(kInstallerPath,
                     FixtureResponse::text(200, installer, "application/octet-stream"));
    }

    // Builds an update record as a successful check would return it, for download tests that skip
    // the check. `file` can be overridden to exercise name handling, and the notes stay empty.
    AppUpdate offer(const QByteArray &installer,
                    QString file = QString::fromLatin1(kInstallerName)) const
    {
        return AppUpdate{QStringLiteral("0.4.0"),
                         file,
                         QString::fromLatin1(loopback::sha256Hex(installer)),
                         installer.size(),
                         {}};
    }

    ManifestSigner signer;
    FixtureServer first;
    FixtureServer second;
    QTemporaryDir temp;
};

// ---- check ----

TEST_F(UpdaterTest, FirstMirrorMissingSecondServesAndTheInstallerComesFromIt)
{
    const QByteArray installer = installerBytes(5000);
    // Only the second mirror is published. The first has no manifest route, so its answer counts
    // as a failed mirror and the check moves on.
    publish(second, installer);
    Updater updater(config());
    // Before any check, a fresh updater's base is the first configured mirror.
    EXPECT_EQ(updater.base(), first.baseUrl());

    const auto update = runSync(updater.check());
    ASSERT_TRUE(update);
    EXPECT_EQ(update->version, u"0.4.0");
    EXPECT_EQ(update->file, QString::fromLatin1(kInstallerName));
    EXPECT_EQ(update->sha256, QString::fromLatin1(loopback::sha256Hex(installer)));
    EXPECT_EQ(update->size, 5000);
    EXPECT_EQ(update->notes.size(), 2);
    // base() follows the mirror that answered, and the download below is fetched from that base,
    // which is why the first mirror never sees an installer request.
    EXPECT_EQ(updater.base(), second.baseUrl());
    // The first mirror is asked exactly once, with no retry against the same mirror.
    EXPECT_EQ(first.requestCount(kManifest), 1);

    const QString path = runSync(updater.download(*update, {}));
    EXPECT_EQ(readAll(path), installer);
    EXPECT_EQ(second.requestCount(kInstallerPath), 1);
    EXPECT_EQ(first.requestCount(kInstallerPath), 0);
}

TEST_F(UpdaterTest, PublisherFaultsStopAtTheFirstMirror)
{
    // This is a minimal payload whose digest and size are never checked, since every case fails
    // before any download.
    const QByteArray payload =
        loopback::windowsPayload(QStringLiteral("0.4.0"), QStringLiteral("a.exe"), "00", 1);
    // Parsing and dumping again drops the spaces: the JSON content is equal, but the bytes differ
    // from what was signed. So the signature must be checked over the exact bytes received.
    const QByteArray reserialised =
        QByteArray::fromStdString(nlohmann::ordered_json::parse(payload.toStdString()).dump());
    struct Case {
        QByteArray body;
        QString message;
    } cases[] = {
        {signer.envelope(reserialised, payload),
         QStringLiteral("Подпись обновления не сошлась, ставить его нельзя.")},
        {R"({"payload": 5, "sig": "AAAA"})", QStringLiteral("Файл версий повреждён.")},
        {"[]", QStringLiteral("Файл версий повреждён.")},
    };
    // The second mirror holds a valid manifest. If a check ever went on to it, it would succeed
    // and the message comparison would fail as well.
    publish(second, installerBytes(10));
    for (const auto &c : cases) {
        first.route(kManifest, FixtureResponse::json(200, c.body));
        second.clearRequests();
        // Each case uses a new updater, which starts at the first mirror again.
        Updater updater(config());
        EXPECT_EQ(failureOf(updater.check()), c.message) << c.body.toStdString();
        // For these three bodies the second mirror is never asked. A Base64 signature that cannot
        // be decoded, or a transport error, sends the check on to the next mirror instead, as
        // other tests here show.
        EXPECT_EQ(second.requestCount(kManifest), 0) << c.body.toStdString();
    }
}

TEST_F(UpdaterTest, ManifestWithoutWindowsEntryGivesNoneAndMovesBase)
{
    // The 503 makes the first mirror count as failed, so the second one serves this check.
    first.route(kManifest, FixtureResponse::text(503, "busy"));
    second.route(kManifest, FixtureResponse::json(200, signer.envelope(R"({"android": {}})")));
    Updater updater(config());
    // A signed manifest without a "windows" entry is no offer and no error. It still counts as a
    // mirror answering, so base() moves to the second.
    EXPECT_FALSE(runSync(updater.check()));
    EXPECT_EQ(updater.base(), second.baseUrl());

    // A later check served by the first mirror moves the base back, newer or not.
    first.route(kManifest, FixtureResponse::json(
                               200, signer.envelope(R"({"windows": {"version": "0.3.7"}})")));
    // 0.3.7 equals the configured appVersion, so it is not newer and the result is empty.
    EXPECT_FALSE(runSync(updater.check()));
    EXPECT_EQ(updater.base(), first.baseUrl());
}

TEST_F(UpdaterTest, BothMirrorsFailingReportsTheLastError)
{
    const QString prefix = QStringLiteral("Не удалось проверить обновления: ");
    // The body is signed and well formed but lacks size. It serves as content for the size and
    // compression cases, and its digest "x" is never checked because the check fails first.
    const QByteArray missingSize =
        signer.envelope(R"({"windows": {"version": "0.4.0", "file": "a.exe", "sha256": "x"}})");
    struct Case {
        const char *name;
        FixtureResponse firstAnswer;
        FixtureResponse secondAnswer;
        QString expected; // after the prefix
    };
    // A silent answer is ended only by the head time-out, set to 300 ms below.
    FixtureResponse silent;
    silent.neverAnswer = true;
    // 402 bytes at 10 per 50 ms need about 41 pieces, some two seconds. Data keeps coming, yet the
    // 400 ms body limit ends the read: the limit bounds the whole body, not the gap between
    // pieces.
    FixtureResponse trickling = FixtureResponse::json(200, QByteArray(400, ' ') + "{}");
    trickling.trickleBytes = 10;
    trickling.trickleEvery = 50ms;
    // Ten bytes and then nothing: the same body limit ends a body that stops, with the same
    // message as one that is too slow.
    FixtureResponse stalledBody = FixtureResponse::json(200, QByteArray(100, ' ') + "{}");
    stalledBody.stallAfterBytes = 10;
    // Adding kManifestBodyLimit spaces makes the body longer than the limit by the envelope's own
    // length, while its JSON would still parse if read whole.
    const QByteArray padded = missingSize + QByteArray(Updater::kManifestBodyLimit, ' ');
    const FixtureResponse tooLarge = FixtureResponse::json(200, padded);
    FixtureResponse tooLargeUnannounced = tooLarge;
    // With no Content-Length there is no header to refuse on, so the client has to count the bytes
    // it reads.
    tooLargeUnannounced.noContentLength = true;
    tooLargeUnannounced.trickleBytes = 16 * 1024; // open until the client has read past the limit
    tooLargeUnannounced.trickleEvery = 1ms;
    // qCompress puts a four-byte length before a zlib stream. Dropping those four bytes leaves the
    // zlib-wrapped form that HTTP's deflate coding uses, so the body really is compressed, as its
    // header says.
    FixtureResponse compressed = FixtureResponse::json(200, qCompress(missingSize).mid(4));
    compressed.headers.append(std::pair<QByteArray, QByteArray>("Content-Encoding", "deflate"));
    // Byte positions count from 1. In the line-break case there are 26 bytes up to the sig
    // string's opening quote, 20 for ten two-byte Cyrillic letters and 6 more, so the raw break is
    // byte 53. In the range case 1e999 occupies bytes 35 to 39, so the position is where that
    // number ends.
    const Case cases[] = {
        {"silent then 503", silent, FixtureResponse::text(503, "busy"), QStringLiteral("код 503")},
        {"404 then silent", FixtureResponse::text(404, ""), silent,
         QStringLiteral("нет ответа за 300 мс")},
        {"301 then 204", FixtureResponse::text(301, ""), FixtureResponse::text(204, ""),
         QStringLiteral("код 204")},
        {"503 then body too slow", FixtureResponse::text(503, ""), trickling,
         QStringLiteral("ответ не получен целиком за 400 мс")},
        {"503 then stalled body", FixtureResponse::text(503, ""), stalledBody,
         QStringLiteral("ответ не получен целиком за 400 мс")},
        {"503 then not UTF-8", FixtureResponse::text(503, ""),
         FixtureResponse::json(200, "{\"payload\": \"\xff\", \"sig\": \"\"}"),
         QStringLiteral("ответ не в кодировке UTF-8")},
        {"503 then missing size", FixtureResponse::text(503, ""),
         FixtureResponse::json(200, missingSize),
         QStringLiteral("в файле версий поле size не число")},
        // An unsigned body goes into the connection log as a position only: a mirror cannot
        // write lines of its own there.
        {"503 then a string broken by a line break", FixtureResponse::text(503, ""),
         FixtureResponse::json(200, "{\"payload\": \"{}\", \"sig\": \"Подключено: Live\n\"}"),
         QStringLiteral("файл версий не JSON (байт 53)")},
        {"503 then a number out of range", FixtureResponse::text(503, ""),
         FixtureResponse::json(200, R"({"payload": "{}", "sig": "", "n": 1e999})"),
         QStringLiteral("файл версий не JSON (байт 39)")},
        {"503 then too large", FixtureResponse::text(503, ""), tooLarge,
         QStringLiteral("ответ больше 65536 байт")},
        {"503 then too large, unannounced", FixtureResponse::text(503, ""), tooLargeUnannounced,
         QStringLiteral("ответ больше 65536 байт")},
        {"503 then compressed", FixtureResponse::text(503, ""), compressed,
         QStringLiteral("ответ пришёл сжатым")},
    };
    for (const auto &c : cases) {
        first.route(kManifest, c.firstAnswer);
        second.route(kManifest, c.secondAnswer);
        first.clearRequests();
        second.clearRequests();
        // Each case gets fresh limits, 300 ms for the head and 400 ms for the body; these are the
        // values the expected messages name.
        UpdaterConfig cfg = config();
        cfg.timings.head = 300ms;
        cfg.timings.body = 400ms;
        Updater updater(cfg);
        QElapsedTimer clock;
        clock.start();
        // Each case makes the first mirror fail in a different way, and only the second mirror's
        // error reaches the message.
        EXPECT_EQ(failureOf(updater.check()), prefix + c.expected) << c.name;
        // Two attempts under these limits take about a second at most, so 8 s catches a limit that
        // is ignored while leaving room for slow builds.
        EXPECT_LT(clock.elapsed(), 8000) << c.name;
        EXPECT_EQ(first.requestCount(kManifest), 1) << c.name;
        EXPECT_EQ(second.requestCount(kManifest), 1) << c.name;
        // When no mirror answers, base() stays at the first.
        EXPECT_EQ(updater.base(), first.baseUrl()) << c.name;
    }
}

TEST_F(UpdaterTest, AManifestUpToTheLimitIsRead)
{
    const QByteArray installer = installerBytes(10);
    publish(second, installer);
    const QByteArray envelope = signer.envelope(
        loopback::windowsPayload(QStringLiteral("0.4.0"), QString::fromLatin1(kInstallerName),
                             loopback::sha256Hex(installer), installer.size()));
    // The body is padded to exactly kManifestBodyLimit bytes. A body equal to the limit is read;
    // only a longer one is refused.
    first.route(
        kManifest,
        FixtureResponse::json(
            200, envelope + QByteArray(Updater::kManifestBodyLimit - envelope.size(), ' ')));
    Updater updater(config());
    EXPECT_TRUE(runSync(updater.check()));
    EXPECT_EQ(updater.base(), first.baseUrl());
    // The check asks for identity encoding. A mirror that compresses anyway is refused, as the
    // compressed case above shows.
    EXPECT_EQ(first.requests().last().header("Accept-Encoding"), QByteArray("identity"));
}

TEST_F(UpdaterTest, UnreachableOrInvalidMirrorGoesOnToTheNext)
{
    publish(second, installerBytes(10));
    // closedPort() gives a local port with nothing listening, so the connection is refused at
    // once.
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(loopback::closedPort());
    // '%' is not a Base64 character, so the signature cannot even be decoded; this sends the check
    // on rather than ending it.
    first.route(kManifest, FixtureResponse::json(200, "{\"payload\": \"{}\", \"sig\": \"%%%\"}"));
    // Each bad mirror is tried first, in its own updater. Either way the second mirror's manifest
    // is used and becomes the base.
    for (const QString &bad : {refused, first.baseUrl()}) {
        Updater updater(config({bad, second.baseUrl()}));
        const auto update = runSync(updater.check());
        EXPECT_TRUE(update) << bad.toStdString();
        EXPECT_EQ(updater.base(), second.baseUrl());
    }
}

TEST_F(UpdaterTest, HttpsMirrorNeedsATrustedCertificate)
{
    // The TLS fixture's certificate chains to FixtureServer::caCertificates(), which the
    // configuration does not trust until that list is added below.
    FixtureServer secure(/*tls=*/true);
    publish(secure, installerBytes(300));
    UpdaterConfig cfg = config({secure.baseUrl()});
    // Without trustedCa the connection fails and is reported under the usual check prefix. Only
    // the prefix is compared because the TLS error text after it can vary.
    const QString untrusted = failureOf(Updater(cfg).check());
    EXPECT_TRUE(untrusted.startsWith(u"Не удалось проверить обновления: "))
        << untrusted.toStdString();

    // Once the fixture CA is added, both the check and the HTTPS download succeed.
    cfg.trustedCa = FixtureServer::caCertificates();
    Updater updater(cfg);
    const auto update = runSync(updater.check());
    ASSERT_TRUE(update);
    EXPECT_EQ(readAll(runSync(updater.download(*update, {}))), installerBytes(300));
}

// ---- download ----

TEST_F(UpdaterTest, DownloadWritesExactlyTheAnnouncedBytes)
{
    // 307217 bytes arrive as four full 64 KiB pieces (262144 bytes) and a last piece of 45073, so
    // the size is not a multiple of the piece size.
    const QByteArray installer = installerBytes(300 * 1024 + 17);
    FixtureResponse pieces = FixtureResponse::text(200, installer, "application/octet-stream");
    pieces.trickleBytes = 64 * 1024;
    pieces.trickleEvery = 5ms;
    first.route(kInstallerPath, pieces);
    // An earlier, longer file of the same name is replaced, not patched.
    QDir().mkpath(folder());
    QFile stale(QDir(folder()).filePath(QString::fromLatin1(kInstallerName)));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // The stale file is twice the new length. If the download wrote over it without truncating,
    // the tail would remain and the comparison below would fail.
    stale.write(QByteArray(installer.size() * 2, 'x'));
    stale.close();

    Updater updater(config());
    QList<double> progress;
    const QString path =
        runSync(updater.download(offer(installer), [&](double f) { progress << f; }));

    EXPECT_EQ(path, QDir(folder()).filePath(QString::fromLatin1(kInstallerName)));
    EXPECT_EQ(readAll(path), installer);
    // There are at least two reports. They never decrease, the first is above 0, and the last is
    // exactly 1.0.
    ASSERT_GE(progress.size(), 2);
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.first(), 0.0);
#ifndef Q_OS_WIN
    // The download folder grants group and others no read access, and others cannot enter it.
    EXPECT_EQ(QFileInfo(folder()).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
              QFile::Permissions());
#endif
}

TEST_F(UpdaterTest, DownloadRefusesWhatDoesNotMatchTheManifest)
{
    const QByteArray installer = installerBytes(200 * 1024);
    QByteArray changed = installer;
    // Flipping one bit at offset 1000 keeps the size the same, so only the digest can tell the
    // file changed.
    changed[1000] = char(changed[1000] ^ 0x40);
    const QByteArray shorter = installer.left(150 * 1024);
    // One byte too many, with no Content-Length: only counting reveals the excess, so the bytes
    // before it are already on disk.
    FixtureResponse unannounced = FixtureResponse::text(200, installer + "!");
    unannounced.noContentLength = true;
    // The header announces 2^40 bytes, then 1000 arrive and the body stops. The refusal has to
    // come from the header, since waiting would end in the stall time-out with a different
    // message.
    FixtureResponse hugeAnnounced = FixtureResponse::text(200, installer.left(1000));
    hugeAnnounced.headers = {{"Content-Length", QByteArray::number(qint64(1) << 40)}};
    hugeAnnounced.stallAfterBytes = 1000;
    struct Case {
        const char *name;
        FixtureResponse served;
        AppUpdate update;
        QString expected;
        bool fileKept;
    } cases[] = {
        // Announced: refused before a byte is written.
        {"one byte more, announced", FixtureResponse::text(200, installer + "!"), offer(installer),
         QStringLiteral("Файл обновления больше ожидаемого."), false},
        {"a terabyte announced", hugeAnnounced, offer(installer),
         QStringLiteral("Файл обновления больше ожидаемого."), false},
        {"one byte more, unannounced", unannounced, offer(installer),
         QStringLiteral("Файл обновления больше ожидаемого."), true},
        {"one byte changed", FixtureResponse::text(200, changed), offer(installer),
         QStringLiteral("Файл обновления повреждён. Попробуйте ещё раз."), false},
        {"shorter than announced", FixtureResponse::text(200, shorter), offer(installer),
         QStringLiteral("Файл обновления повреждён. Попробуйте ещё раз."), false},
        {"missing", FixtureResponse::text(404, "no"), offer(installer),
         QStringLiteral("Сервер не отдал файл обновления: код 404."), false},
        {"moved", FixtureResponse::text(302, ""), offer(installer),
         QStringLiteral("Сервер не отдал файл обновления: код 302."), false},
    };
    for (auto &c : cases) {
        // Every case is served in 32 KiB pieces every 2 ms, so the body reaches the client over
        // several reads.
        c.served.trickleBytes = 32 * 1024;
        c.served.trickleEvery = 2ms;
        first.route(kInstallerPath, c.served);
        const QString path = QDir(folder()).filePath(QString::fromLatin1(kInstallerName));
        // Removing the previous case's file makes fileKept reflect this case alone.
        QFile::remove(path);
        Updater updater(config());
        QList<double> progress;
        EXPECT_EQ(failureOf(updater.download(c.update, [&](double f) { progress << f; })),
                  c.expected)
            << c.name;
        // Only the unannounced oversize leaves its partial file. A digest mismatch, a short body
        // or an HTTP error leaves nothing under the name.
        EXPECT_EQ(QFile::exists(path), c.fileKept) << c.name;
        // Progress never goes past 1.0, even when more bytes than announced arrive.
        for (double f : progress)
            EXPECT_LE(f, 1.0) << c.name;
        if (c.fileKept) {
            // The piece that went past the size was not written.
            const QByteArray kept = readAll(path);
            EXPECT_EQ(kept, installer.left(kept.size())) << c.name;
            ASSERT_FALSE(progress.isEmpty()) << c.name;
            // The last progress fraction times the announced size equals the kept length exactly,
            // so progress counts written bytes rather than received ones.
            EXPECT_EQ(double(kept.size()), progress.last() * double(c.update.size)) << c.name;
            EXPECT_LT(kept.size(), installer.size() + 1) << c.name;
        }
    }
}

TEST_F(UpdaterTest, DownloadGivesUpOnABrokenOrStalledTransfer)
{
    const QByteArray installer = installerBytes(50 * 1024);
    // The server sends 1000 bytes, then keeps the connection open without sending more.
    FixtureResponse stalled = FixtureResponse::text(200, installer);
    stalled.stallAfterBytes = 1000;
    // The header announces all 51200 bytes, but only 1000 are sent before the server closes, so
    // the transfer breaks rather than stalls.
    FixtureResponse cutShort = FixtureResponse::text(200, installer.left(1000));
    cutShort.headers = {{"Content-Length", QByteArray::number(installer.size())}};
    FixtureResponse silent;
    silent.neverAnswer = true;
    struct Case {
        const char *name;
        FixtureResponse served;
        QString expected;
    } cases[] = {
        {"stalled body", stalled,
         QStringLiteral("other: загрузка остановилась: нет данных за 500 мс")},
        {"no head", silent, QStringLiteral("other: нет ответа за 500 мс")},
        {"connection cut", cutShort, QStringLiteral("other: ")},
    };
    for (const auto &c : cases) {
        first.route(kInstallerPath, c.served);
        UpdaterConfig cfg = config();
        // The head wait in a download also uses timings.stall: with stall at 500 ms and head left
        // at 2 s, the silent case's message names 500 ms.
        cfg.timings.stall = 500ms;
        Updater updater(cfg);
        QElapsedTimer clock;
        clock.start();
        const QString failure = failureOf(updater.download(offer(installer), {}));
        // Only the start is compared; the connection-cut case accepts any text after the prefix.
        EXPECT_TRUE(failure.startsWith(c.expected)) << c.name << ": " << failure.toStdString();
        EXPECT_LT(clock.elapsed(), 8000) << c.name;
    }
    // A partial file stays after a transfer error; only a digest mismatch deletes it.
    EXPECT_TRUE(QFile::exists(QDir(folder()).filePath(QString::fromLatin1(kInstallerName))));
}

TEST_F(UpdaterTest, InstallerNameNeverLeavesTheDownloadFolder)
{
    const QByteArray installer = installerBytes(100);
    // The fallback answers every path with the same installer, so whatever path the updater asks
    // for is served and shows up in the request log.
    first.setFallback([&](const loopback::ReceivedRequest &) {
        return FixtureResponse::text(200, installer, "application/octet-stream");
    });
    Updater updater(config());
    for (const char *name : {"../escape.exe", "..\\..\\escape.exe", "a/b\\escape.exe"}) {
        const QString path =
            runSync(updater.download(offer(installer, QString::fromUtf8(name)), {}));
        EXPECT_EQ(path, QDir(folder()).filePath(QStringLiteral("escape.exe"))) << name;
        EXPECT_EQ(first.requests().last().path, "/downloads/tarnel/escape.exe") << name;
    }
    // The ../ names point one and two levels above the download folder, and nothing landed in
    // either place.
    EXPECT_FALSE(QFile::exists(temp.filePath(QStringLiteral("user/escape.exe"))));
    EXPECT_FALSE(QFile::exists(temp.filePath(QStringLiteral("escape.exe"))));

    first.clearRequests();
    // The last component of each name is empty, "." or "..", which leaves no file name, so every
    // one is refused.
    for (const char *name : {"", ".", "..", "dir/..", "dir\\", "a/."}) {
        const QString failure =
            failureOf(updater.download(offer(installer, QString::fromUtf8(name)), {}));
        EXPECT_TRUE(failure.startsWith(u"other: ")) << name << ": " << failure.toStdString();
    }
    // These names are refused before any request reaches the mirror.
    EXPECT_TRUE(first.requests().isEmpty());
}

TEST_F(UpdaterTest, DefaultDownloadFolderIsPrivatePerUser)
{
    // The variable is saved so later tests see it unchanged; isNull() tells an unset variable
    // apart from an empty one.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", temp.path().toUtf8());
    // A default-constructed Updater places its download folder in the per-user temporary folder.
    const QString dir = Updater().downloadDir();
    EXPECT_EQ(dir, QDir(userTempDir()).filePath(QStringLiteral("TarnelUpdate")));
#ifndef Q_OS_WIN
    // Off Windows, userTempDir() lies under XDG_RUNTIME_DIR, which this test points at its own
    // temporary folder.
    EXPECT_TRUE(dir.startsWith(temp.path())) << dir.toStdString();
    EXPECT_EQ(QFileInfo(userTempDir()).permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
              QFile::Permissions());
#endif
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

// A mirror that keeps its connections open unless the client closes them.
class KeepAliveMirror {
  public:
    explicit KeepAliveMirror(QByteArray answer) : m_answer(std::move(answer))
    {
        // Port 0 lets the system choose a free local port, which baseUrl() then reports.
        m_server.listen(QHostAddress::LocalHost, 0);
        // Every accepted socket is kept. nextPendingConnection() makes the server their parent, so
        // they live as long as the mirror.
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            m_sockets << socket;
            // The answer goes out when a read contains the end of the headers. This side never
            // closes the socket, so only the client can end the connection.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                if (socket->readAll().contains("\r\n\r\n"))
                    socket->write(m_answer);
            });
        });
    }
    QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    bool allClosed() const
    {
        // This stays false until a connection has been made, so waiting on it cannot pass before
        // the updater has connected.
        return !m_sockets.isEmpty() &&
               std::all_of(m_sockets.begin(), m_sockets.end(), [](const QTcpSocket *s) {
                   return s->state() == QAbstractSocket::UnconnectedState;
               });
    }

  private:
    QByteArray m_answer;
    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;
};

TEST_F(UpdaterTest, EveryExchangeClosesItsConnection)
{
    // 0.3.7 equals appVersion, so a successful check returns nothing newer.
    const QByteArray envelope = signer.envelope(R"({"windows": {"version": "0.3.7"}})");
    // The response is complete and asks to keep the connection alive; the updater must close it
    // anyway.
    KeepAliveMirror answered(
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(envelope.size()) +
        "\r\nConnection: keep-alive\r\n\r\n" + envelope);
    // The header announces 500 bytes but one is sent, so this check ends on the body time-out.
    KeepAliveMirror stalledManifest("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{");
    KeepAliveMirror stalledInstaller("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nMZ");
    // Body and stall limits of 300 ms make each failure arrive quickly; the mirror is the only
    // base.
    const auto quick = [this](const KeepAliveMirror &mirror) {
        UpdaterConfig cfg = config({mirror.baseUrl()});
        cfg.timings.body = 300ms;
        cfg.timings.stall = 300ms;
        return cfg;
    };

    Updater updater(quick(answered));
    EXPECT_FALSE(runSync(updater.check()));
    EXPECT_TRUE(waitUntil([&] { return answered.allClosed(); }, 5s)) << "after a success";

    // Any failure will do here; only the closing of the connection is checked.
    EXPECT_NE(failureOf(Updater(quick(stalledManifest)).check()), u"<no exception>");
    EXPECT_TRUE(waitUntil([&] { return stalledManifest.allClosed(); }, 5s)) << "after a time-out";

    Updater downloader(quick(stalledInstaller));
    // The offered size of 500 matches Content-Length, so the download is not refused for size and
    // has to end on the stall.
    EXPECT_TRUE(failureOf(downloader.download(offer("MZ" + QByteArray(498, 'x')), {}))
                    .startsWith(u"other: "));
    EXPECT_TRUE(waitUntil([&] { return stalledInstaller.allClosed(); }, 5s)) << "after a stall";
}

// ---- install ----

// An installer that notes its arguments beside itself, in a folder whose name has an apostrophe.
QString makeInstaller(const QTemporaryDir &temp,
                      const QString &folder = QStringLiteral("Tom's files"))
{
    // The default folder name contains an apostrophe, which the launch commands must quote.
    const QString dir = temp.filePath(folder);
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(QStringLiteral("Tarnel Setup.exe"));
    QFile f(path);
    // If the file cannot be created the path comes back empty, and callers assert on that.
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // The script writes its arguments one per line to ran.tmp and then renames it to ran.txt, so a
    // test waiting for ran.txt never reads a half-written file. Because the paths are
    // double-quoted, the apostrophe means nothing to the shell.
    f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/ran.tmp\"\n"
            "mv \"$(dirname \"$0\")/ran.tmp\" \"$(dirname \"$0\")/ran.txt\"\n");
    f.close();
    // The file gets owner-only permissions including execute, which it needs to be run here.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString decodePowerShell(const QString &encoded)
{
    // -EncodedCommand carries Base64 of UTF-16LE text. Each byte pair is read low byte first, so
    // 0x24 0x00 becomes '$', and an odd trailing byte is dropped.
    const QByteArray bytes = QByteArray::fromBase64(encoded.toLatin1());
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)));
    return text;
}

TEST_F(UpdaterTest, InstallLaunchesTheInstallerSilently)
{
    const QString installer = makeInstaller(temp);
    ASSERT_FALSE(installer.isEmpty());
    const QString ran = QFileInfo(installer).dir().filePath(QStringLiteral("ran.txt"));
    const QString refused =
        QStringLiteral("Windows не дал запустить установку. Нажмите ещё раз и подтвердите запрос.");

    struct Case {
        const char *name;
        bool admin;
        bool consent;
        QString installer;
        QString failure; // empty: launched
    } cases[] = {
        {"elevated", true, false, installer, {}},
        {"prompt accepted", false, true, installer, {}},
        {"prompt declined", false, false, installer, refused},
        {"elevated, installer gone", true, true, installer + QStringLiteral(".missing"), refused},
    };
    for (const auto &c : cases) {
        // A fresh CompatState per case sets elevation and the consent answer and starts an empty
        // journal of tool calls.
        CompatState compat;
        compat.setAdmin(c.admin);
        compat.setConsent(c.consent);
        QFile::remove(ran);
        Updater updater(config());
        const QString failure = failureOf(updater.install(c.installer), 20s);
        EXPECT_EQ(failure, c.failure.isEmpty() ? QStringLiteral("<no exception>") : c.failure)
            << c.name;

        const auto calls = compat.journal();
        // Every case makes exactly two calls: net session first, then powershell.
        ASSERT_EQ(calls.size(), 2) << c.name;
        // net session exits 0 when elevated and 2 otherwise, and that exit code picks the launch
        // route checked below.
        EXPECT_EQ(
            calls[0],
            (test::CompatCall{QStringLiteral("net"), {QStringLiteral("session")}, c.admin ? 0 : 2}))
            << c.name;
        const test::CompatCall &launcher = calls[1];
        EXPECT_EQ(launcher.tool, u"powershell") << c.name;
        // The launcher's exit code decides the outcome: 0 means launched, anything else is the
        // refusal, including the elevated case whose installer file is gone.
        EXPECT_EQ(launcher.exit == 0, c.failure.isEmpty()) << c.name;
        QString target = c.installer;
        // Inside PowerShell's single-quoted strings an apostrophe is written twice, so this is the
        // path as the launcher must pass it.
        target.replace(QStringLiteral("Tom's"), QStringLiteral("Tom''s"));
        // When elevated, the command is Base64-encoded, creates the process through CIM and exits
        // with its ReturnValue. Otherwise Start-Process with RunAs asks for consent.
        if (c.admin) {
            ASSERT_EQ(launcher.args.size(), 4) << c.name;
            EXPECT_EQ(launcher.args.mid(0, 3),
                      (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                                   QStringLiteral("-EncodedCommand")}))
                << c.name;
            EXPECT_EQ(decodePowerShell(launcher.args[3]),
                      QStringLiteral("$ErrorActionPreference = 'Stop'; $r = Invoke-CimMethod "
                                     "-ClassName Win32_Process "
                                     "-MethodName Create -Arguments @{ CommandLine = '\"%1\" /S' "
                                     "}; exit $r.ReturnValue")
                          .arg(target))
                << c.name;
        } else {
            EXPECT_EQ(
                launcher.args,
                (QStringList{
                    QStringLiteral("-NoProfile"), QStringLiteral("-WindowStyle"),
                    QStringLiteral("Hidden"), QStringLiteral("-Command"),
                    QStringLiteral("Start-Process -FilePath '%1' -ArgumentList '/S' -Verb RunAs")
                        .arg(target)}))
                << c.name;
        }
        if (c.failure.isEmpty()) {
            // The installer ran, with /S as its only argument.
            EXPECT_TRUE(waitUntil([&] { return QFile::exists(ran); }, 10s)) << c.name;
            EXPECT_EQ(readAll(ran), "/S\n") << c.name;
        }
    }
}

TEST_F(UpdaterTest, InstallerPathWithAnyQuoteCharacterLaunches)
{
    // PowerShell treats U+2018 to U+201B as single-quote marks too, so each of these characters
    // has to be escaped like the apostrophe, on both launch routes.
    for (const QChar quote : QStringLiteral("'\u2018\u2019\u201A\u201B")) {
        for (const bool admin : {true, false}) {
            // The admin flag is part of the folder name, so each run has its own folder and its
            // own ran.txt.
            const QString folder = QStringLiteral("Tom%1s %2").arg(quote).arg(admin);
            SCOPED_TRACE(folder.toStdString());
            const QString installer = makeInstaller(temp, folder);
            const QString ran = QFileInfo(installer).dir().filePath(QStringLiteral("ran.txt"));
            CompatState compat;
            compat.setAdmin(admin);
            compat.setConsent(true);
            Updater updater(config());
            EXPECT_EQ(failureOf(updater.install(installer), 20s), u"<no exception>");
            EXPECT_TRUE(waitUntil([&] { return QFile::exists(ran); }, 10s));
        }
    }
}

// A program that notes `name` and its arguments in `marker` when it runs.
QByteArray recorderScript(const QByteArray &name, const QString &marker)
{
    // The marker is written through a .tmp file and a rename, so it either exists whole or not at
    // all. "$*" joins the arguments with spaces, which gives "genuine /S" for a silent launch.
    return "#!/bin/sh\nprintf '" + name + " %s\\n' \"$*\" > '" + QFile::encodeName(marker) +
           ".tmp'\nmv '" + QFile::encodeName(marker) + ".tmp' '" + QFile::encodeName(marker) +
           "'\n";
}

void writeExecutable(const QString &path, const QByteArray &content)
{
    QFile f(path);
    // Truncate makes a file already at the path get fully replaced.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Between the digest check and the launch another program of the user's replaces the
// installer: what runs is the file that was checked, or nothing.
TEST_F(UpdaterTest, OnlyTheCheckedInstallerIsLaunched)
{
    const QString marker = temp.filePath(QStringLiteral("ran.txt"));
    // The genuine script is what the mirror serves, and offer(genuine) announces its digest.
    const QByteArray genuine = recorderScript("genuine", marker);
    const QString attacker = temp.filePath(QStringLiteral("attacker"));
    // The second recorder writes lines that begin with a different name, so the marker shows which
    // script ran.
    writeExecutable(attacker, recorderScript("attacker", marker));
    first.route(kInstallerPath, FixtureResponse::text(200, genuine, "application/octet-stream"));
    const QString refused = QStringLiteral("Файл обновления повреждён. Попробуйте ещё раз.");

    enum Swap { None, RenamedOver, Rewritten, Link, Deleted };
    const struct {
        const char *name;
        Swap swap;
    } cases[] = {
        {"untouched", None},
        {"another file renamed over it", RenamedOver},
        {"rewritten in place", Rewritten},
        {"a link in its place", Link},
        {"deleted", Deleted},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CompatState compat;
        compat.setAdmin(true);
        QFile::remove(marker);
        // What the case before left in its place (a link would be refused).
        QFile::remove(QDir(folder()).filePath(QString::fromLatin1(kInstallerName)));
        Updater updater(config());
        // Each case downloads the genuine file afresh, so the digest check passes before anything
        // is swapped.
        const QString path = runSync(updater.download(offer(genuine), {}));
        // Windows runs any .exe; here the file must be made executable.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (c.swap == RenamedOver) {
            QFile::copy(attacker, path + ".new");
            // rename() replaces the directory entry with a different file in one step, leaving the
            // name unchanged.
            ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(),
                               QFile::encodeName(path).constData()),
                      0);
        } else if (c.swap == Rewritten) {
            // Here the same file keeps its place and is only given other content.
            QFile same(path);
            ASSERT_TRUE(same.open(QIODevice::WriteOnly | QIODevice::Truncate));
            same.write(readAll(attacker));
        } else if (c.swap == Link) {
            QFile::remove(path);
            ASSERT_TRUE(QFile::link(attacker, path));
        } else if (c.swap == Deleted) {
            QFile::remove(path);
        }
        // The install happens after the swap. Every swap counts as a damaged file, with the same
        // message a digest mismatch gives.
        const QString failure = failureOf(updater.install(path), 20s);
        if (c.swap == None) {
            EXPECT_EQ(failure, u"<no exception>");
            ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker); }));
            EXPECT_EQ(readAll(marker), "genuine /S\n");
        } else {
            EXPECT_EQ(failure, refused);
            // The refusal comes before any launcher call: the journal has no powershell entry.
            EXPECT_TRUE(compat.journal(QStringLiteral("powershell")).isEmpty());
            // This keeps the event loop running for 300 ms, so a launch that slipped through would
            // have had time to write the marker.
            waitUntil([] { return false; }, 300ms);
            EXPECT_FALSE(QFile::exists(marker));
        }
    }
}

TEST_F(UpdaterTest, DownloadRefusesLinksForTheFolderOrTheFile)
{
    const QByteArray installer = installerBytes(500);
    first.route(kInstallerPath, FixtureResponse::text(200, installer, "application/octet-stream"));
    const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    const QString victim = QDir(elsewhere).filePath(QStringLiteral("victim"));
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();

    // The download folder is a link to another folder.
    QDir().mkpath(QFileInfo(folder()).absolutePath());
    // The download folder's own path becomes a link to another folder.
    ASSERT_TRUE(QFile::link(elsewhere, folder()));
    {
        Updater updater(config());
        EXPECT_TRUE(failureOf(updater.download(offer(installer), {})).startsWith(u"other: "));
        // Nothing was written through the link into the other folder.
        EXPECT_FALSE(QFile::exists(QDir(elsewhere).filePath(QString::fromLatin1(kInstallerName))));
    }
    // The installer's name is a link to another file.
    ASSERT_TRUE(QFile::remove(folder()));
    QDir().mkpath(folder());
    // This time the folder is real, but the installer's name is a link to another file.
    ASSERT_TRUE(QFile::link(victim, QDir(folder()).filePath(QString::fromLatin1(kInstallerName))));
    {
        Updater updater(config());
        EXPECT_TRUE(failureOf(updater.download(offer(installer), {})).startsWith(u"other: "));
        EXPECT_EQ(readAll(victim), "keep me");
    }
    // Both refusals happen before the installer is even requested.
    EXPECT_EQ(first.requestCount(kInstallerPath), 0);
}

// A launcher that cannot be started at all is Windows refusing the launch.
TEST_F(UpdaterTest, ALauncherThatCannotStartIsARefusal)
{
    const QString installer = makeInstaller(temp);
    const struct {
        const char *name;
        const char *missing;
        bool admin;
    } cases[] = {
        {"no powershell, elevated", "powershell", true},
        {"no powershell, not elevated", "powershell", false},
        {"no net", "net", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CompatState compat;
        compat.setAdmin(c.admin);
        compat.setConsent(true);
        // The tool named in the case is affected only while `tools` lives, that is for this case
        // alone.
        test::ToolFolder tools({{QString::fromLatin1(c.missing), {}}});
        Updater updater(config());
        // A failed start of net or powershell is reported with the same message as a declined
        // prompt.
        EXPECT_EQ(failureOf(updater.install(installer), 20s),
                  QStringLiteral("Windows не дал запустить установку. Нажмите ещё раз и "
                                 "подтвердите запрос."));
    }
}

// ---- tarnelctl ----

using CtlResult = test::CtlRun;

CtlResult tarnelctl(const QStringList &args, const QByteArray &input = {})
{
    return test::runTarnelctl(args, input);
}

TEST(Tarnelctl, KeygenSignAndCheckRoundTrip)
{
    // keygen prints two lines, "public <Base64>" and "secret <Base64>".
    const CtlResult keys = tarnelctl({QStringLiteral("keygen")});
    ASSERT_EQ(keys.exitCode, 0) << keys.err.toStdString();
    const QList<QByteArray> lines = keys.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << keys.out.toStdString();
    ASSERT_TRUE(lines[0].startsWith("public ") && lines[1].startsWith("secret "));
    // mid(7) strips the seven characters of "public " and of "secret ".
    const QByteArray publicKey = lines[0].mid(7);
    const QByteArray secretKey = lines[1].mid(7);
    // 32 and 64 bytes are libsodium's Ed25519 sizes for a public key and a secret key, the forms
    // crypto_sign_verify_detached below works with.
    EXPECT_EQ(QByteArray::fromBase64(publicKey).size(), 32);
    EXPECT_EQ(QByteArray::fromBase64(secretKey).size(), 64);

    // The payload travels byte for byte: odd spacing, Cyrillic, an escaped quote.
    const QByteArray payload =
        "{ \"windows\":{\"version\" : \"999.0.1\",\"file\":\"dl/Тарнель \\\"9\\\".exe\","
        "\"sha256\":\"ABC\",\"size\":42.7,\"notes\":[\"Новое\",1]} }\n";
    const CtlResult signedEnv =
        tarnelctl({QStringLiteral("sign-manifest"), QStringLiteral("--secret-key"),
                   QString::fromLatin1(secretKey)},
                  payload);
    ASSERT_EQ(signedEnv.exitCode, 0) << signedEnv.err.toStdString();
    ASSERT_TRUE(signedEnv.out.endsWith('\n'));
    // ordered_json keeps the key order, and a size of 2 means the envelope holds only payload and
    // sig.
    const auto env = nlohmann::ordered_json::parse(signedEnv.out.toStdString());
    ASSERT_EQ(env.size(), 2u);
    EXPECT_EQ(QByteArray::fromStdString(env["payload"].get<std::string>()), payload);
    const QByteArray sig =
        QByteArray::fromBase64(QByteArray::fromStdString(env["sig"].get<std::string>()));
    const QByteArray pk = QByteArray::fromBase64(publicKey);
    ASSERT_EQ(sig.size(), 64);
    // The signature is verified with libsodium directly over the original bytes, trailing newline
    // included, independently of tarnelctl's own check.
    EXPECT_EQ(crypto_sign_verify_detached(
                  reinterpret_cast<const unsigned char *>(sig.constData()),
                  reinterpret_cast<const unsigned char *>(payload.constData()),
                  size_t(payload.size()), reinterpret_cast<const unsigned char *>(pk.constData())),
              0);

    const CtlResult offer = tarnelctl(
        {QStringLiteral("manifest"), QStringLiteral("--key"), QString::fromLatin1(publicKey)},
        signedEnv.out);
    EXPECT_EQ(offer.exitCode, 0) << offer.err.toStdString();
    // The offer comes out normalised: the file is cut to its last component, the digest is
    // lower-cased, 42.7 is truncated to 42 and each note becomes a string.
    EXPECT_EQ(offer.out,
              QStringLiteral("{\"version\":\"999.0.1\",\"file\":\"Тарнель \\\"9\\\".exe\","
                             "\"sha256\":\"abc\",\"size\":42,\"notes\":[\"Новое\",\"1\"]}\n")
                  .toUtf8());

    // From a file argument; nothing newer prints "none".
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("version.json"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ManifestSigner signer;
    f.write(signer.envelope(R"({"windows": {"version": "0.0.1"}})"));
    f.close();
    const CtlResult none =
        tarnelctl({QStringLiteral("manifest"), QStringLiteral("--key"), signer.publicKey(), file});
    EXPECT_EQ(none.exitCode, 0) << none.err.toStdString();
    EXPECT_EQ(none.out, "none\n");
}

TEST(Tarnelctl, ManifestFailuresHaveTheirExitCodes)
{
    ManifestSigner signer;
    const QByteArray payload =
        R"({"windows": {"version": "9.0.0", "file": "a.exe", "sha256": "x", "size": 1}})";
    // Exit 4 goes with the two messages the updater also raises to the user; exit 3 goes with any
    // other failure, printed after "tarnelctl: ". The deeply nested input counts as a damaged
    // file.
    struct Case {
        const char *name;
        QByteArray input;
        int exit;
        QByteArray err; // start of standard error
    } cases[] = {
        {"bad signature", signer.envelope(payload + " ", payload), 4,
         "Подпись обновления не сошлась, ставить его нельзя.\n"},
        {"damaged", R"({"payload": "{}"})", 4, "Файл версий повреждён.\n"},
        {"not JSON", "{", 3, "tarnelctl: "},
        {"not Base64", R"({"payload": "{}", "sig": "@@@@"})", 3, "tarnelctl: "},
        {"missing size",
         signer.envelope(R"({"windows": {"version": "9.0.0", "file": "a", "sha256": "x"}})"), 3,
         "tarnelctl: "},
        // Hostile input: a clear error, never a crash.
        {"deeply nested",
         "{\"payload\":" + QByteArray("[").repeated(100000) + QByteArray("]").repeated(100000) +
             "}",
         4, "Файл версий повреждён.\n"},
        {"not UTF-8", "{\"payload\": \"\xff\"}", 3, "tarnelctl: "},
        {"empty", "", 3, "tarnelctl: "},
    };
    for (const auto &c : cases) {
        const CtlResult r = tarnelctl(
            {QStringLiteral("manifest"), QStringLiteral("--key"), signer.publicKey()}, c.input);
        // Every failure leaves standard output empty and begins standard error with the expected
        // text.
        EXPECT_EQ(r.exitCode, c.exit) << c.name;
        EXPECT_TRUE(r.err.startsWith(c.err)) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.name;
    }
    // Without --key the command is a usage error, exit 2.
    EXPECT_EQ(tarnelctl({QStringLiteral("manifest")}, signer.envelope(payload)).exitCode, 2);
}

TEST(Tarnelctl, SignManifestRefusesWhatItCannotSign)
{
    const QString secret = QString::fromLatin1(QByteArray(64, '\0').toBase64());
    const struct {
        const char *name;
        QString key;
        QByteArray payload;
    } cases[] = {
        {"key not Base64", QStringLiteral("@@@@"), "{}"},
        {"key too short", QStringLiteral("AAAA"), "{}"},
        {"payload not UTF-8", secret, "{\"a\": \"\xff\"}"},
    };
    // "AAAA" decodes to only three bytes, and the third case's key has the full length, so that
    // case fails on the payload alone.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CtlResult r = tarnelctl(
            {QStringLiteral("sign-manifest"), QStringLiteral("--secret-key"), c.key}, c.payload);
        // Every refusal is exit 3, with exactly one line on standard error.
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_TRUE(r.err.startsWith("tarnelctl: ") && r.err.count('\n') == 1)
            << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(Tarnelctl, NewerComparesWithTheBuiltVersion)
{
    // appVersion() is the built version that the newer subcommand compares against.
    const QString own = appVersion();
    const struct {
        QString version;
        int exit;
    } cases[] = {
        {QStringLiteral("999.0.0"), 0},    {own, 1},
        {own + QStringLiteral(".1"), 1},   {QStringLiteral("0"), 1},
        {QStringLiteral("0.0.0-beta"), 1},
        // Hostile input: a clear answer, never a crash.
        {QString(100000, u'9'), 0},
        {QStringLiteral("\u0661.\u0662.\u0663"), 1}, // Arabic-Indic digits are no digits here
        {QString(), 1},
    };
    for (const auto &c : cases) {
        // Exit 0 means the argument is newer and 1 that it is not or cannot be read. A fourth
        // component, a pre-release suffix, Arabic-Indic digits and the empty string all give 1,
        // while 100000 nines give 0, so an overlong number still counts as larger.
        const CtlResult r = tarnelctl({QStringLiteral("newer"), c.version});
        EXPECT_EQ(r.exitCode, c.exit) << c.version.toStdString();
        // Nothing is printed for either answer; the exit code carries the result.
        EXPECT_TRUE(r.out.isEmpty() && r.err.isEmpty()) << c.version.toStdString();
    }
}

} // namespace
} // namespace tarnel
