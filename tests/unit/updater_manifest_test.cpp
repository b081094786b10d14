// The update manifest: version comparison and the signed envelope, with a key pair made here.
#include "core/updater.h"
#include "loopback/manifest_signer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnel {
namespace {

using loopback::ManifestSigner;

// parseVersionFile compares every manifest against this installed version.
const QString kLocal = QStringLiteral("0.3.7");
// The two UpdateException messages the tests compare against word for word.
const QString kDamaged = QStringLiteral("Файл версий повреждён.");
const QString kBadSignature = QStringLiteral("Подпись обновления не сошлась, ставить его нельзя.");

// A remote version string and whether it must count as newer than kLocal.
struct VersionCase {
    const char *remote;
    bool newer;
};

TEST(IsNewerVersion, ComparesThreeNumericComponents)
{
    const VersionCase cases[] = {
        {"0.3.8", true},   {"0.3.7", false},    {"0.3.6", false},  {"0.2.9", false},
        {"1", true},       {"0.4", true},       {"0.3", false},    {"0.3.7.1", false},
        {"0.3.x", false},  {"0.3.10", true},    {"", false},       {"0.3.8-beta", false},
        {"v1.0.0", false}, {"00.03.08", true},  {"0.3.+8", false}, {"0..8", false},
        {"0.10.0", true},  {"0.3.7.99", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isNewerVersion(QString::fromUtf8(c.remote), kLocal), c.newer) << c.remote;
}

TEST(IsNewerVersion, ComponentsOfAnyLengthCompareAsNumbers)
{
    struct Case {
        const char *remote;
        const char *local;
        bool newer;
    };
    // Components compare by value at any length: 4294967303 would wrap to 7 in 32 bits and tie
    // with 0.3.7, and 18446744073709551623 is 2^64 + 7; the last case is decided by its first
    // component alone.
    const Case cases[] = {
        {"0.3.2147483648", "0.3.7", true}, // past a 32-bit integer
        {"0.3.4294967303", "0.3.7", true}, // 2^32 + 7, not 7
        {"0.3.18446744073709551623", "0.3.7", true},
        {"0.3.99999999999999999999999999999999", "0.3.7", true},
        {"0.3.7", "0.3.2147483648", false},
        {"0.3.2147483648", "0.3.2147483648", false},
        {"0.3.2147483649", "0.3.2147483648", true},
        {"0.3.10000000000000000000", "0.3.9999999999999999999", true},
        {"0.3.9999999999999999999", "0.3.10000000000000000000", false},
        {"0.3.0000000000000000000000008", "0.3.7", true}, // leading zeros count for nothing
        {"0.3.0000000000000000000000007", "0.3.7", false},
        {"0.3.4294967296x", "0.3.7", false}, // not a number: 0
        {"2147483648", "2147483647.9.9", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isNewerVersion(QString::fromUtf8(c.remote), QString::fromUtf8(c.local)), c.newer)
            << c.remote << " against " << c.local;
}

TEST(IsNewerVersion, LocalComponentsFollowTheSameRules)
{
    // "0.3.beta" reads as 0.3.0, so 0.3.1 is newer; "0.3" and "0.3.0" are equal; 2 beats 1.99.99
    // on its first component.
    EXPECT_TRUE(isNewerVersion(QStringLiteral("0.3.1"), QStringLiteral("0.3.beta")));
    EXPECT_FALSE(isNewerVersion(QStringLiteral("0.3"), QStringLiteral("0.3.0")));
    EXPECT_TRUE(isNewerVersion(QStringLiteral("2"), QStringLiteral("1.99.99")));
}

// gtest builds a new fixture for each test, so each test gets a fresh key pair in signer, whose
// public key parse passes on.
class ParseVersionFile : public ::testing::Test {
  protected:
    std::optional<AppUpdate> parse(const QByteArray &envelope) const
    {
        return parseVersionFile(QString::fromUtf8(envelope), signer.publicKey(), kLocal);
    }
    // Wraps the payload in an envelope signed by signer.
    std::optional<AppUpdate> parseSigned(const QByteArray &payload) const
    {
        return parse(signer.envelope(payload));
    }
    // The UpdateException's message, or a note of what happened instead.
    QString updateFailure(const QByteArray &envelope) const
    {
        // UpdateException is caught before std::exception, so it is told apart even if it derives
        // from it; "<no exception>" covers a parse that returns.
        try {
            parse(envelope);
            return QStringLiteral("<no exception>");
        } catch (const UpdateException &e) {
            return e.message();
        } catch (const std::exception &e) {
            return QStringLiteral("<other: %1>").arg(QString::fromUtf8(e.what()));
        }
    }

    ManifestSigner signer;
};

TEST_F(ParseVersionFile, ReadsTheNewerWindowsEntry)
{
    // The linux entry is ignored even though it has a higher version; only the windows entry is
    // read.
    const QByteArray payload = R"({"linux": {"version": "9.9.9"},
        "windows": {"version": "0.3.8", "file": "Tarnel-0.3.8.exe",
                    "sha256": "AB12cd", "size": 12345678.9,
                    "notes": ["Новый трей", 7, null, {"a": 1}], "extra": true}})";
    const auto update = parseSigned(payload);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->version, u"0.3.8");
    EXPECT_EQ(update->file, u"Tarnel-0.3.8.exe");
    // The hash is lowercased: "AB12cd" becomes "ab12cd".
    EXPECT_EQ(update->sha256, u"ab12cd");
    // A fractional size is cut to whole bytes: 12345678.9 gives 12345678.
    EXPECT_EQ(update->size, 12345678);
    // String notes are kept as they are; other values become their compact JSON text: 7, null and
    // {"a":1}. The unknown "extra" member is ignored.
    EXPECT_EQ(update->notes, (QStringList{QStringLiteral("Новый трей"), QStringLiteral("7"),
                                          QStringLiteral("null"), QStringLiteral(R"({"a":1})")}));
}

TEST_F(ParseVersionFile, MembersInOtherForms)
{
    struct Case {
        const char *windows;
        AppUpdate expected;
    };
    const Case cases[] = {
        {R"({"version": 1, "file": "dir/sub/setup.exe", "sha256": "x", "size": 10})",
         {"1", "setup.exe", "x", 10, {}}},
        {R"({"version": "0.4", "file": "dir\\sub\\setup.exe", "sha256": "x", "size": -0.5, "notes": null})",
         {"0.4", "setup.exe", "x", 0, {}}},
        {R"({"version": "0.3.10", "file": "../../../etc/setup.exe", "sha256": "x", "size": 1e3})",
         {"0.3.10", "setup.exe", "x", 1000, {}}},
        {R"({"version": "1.0", "file": "..\\..\\Windows\\System32\\setup.exe", "sha256": "x", "size": 5})",
         {"1.0", "setup.exe", "x", 5, {}}},
        {R"({"version": "1.0", "file": "a/..\\b/../setup.exe", "sha256": "x", "size": 9007199254740993})",
         {"1.0", "setup.exe", "x", 9007199254740993, {}}},
    };
    for (const auto &c : cases) {
        const QByteArray payload = QByteArray(R"({"windows": )") + c.windows + "}";
        // An exception is recorded as a failure of that case and does not abort the loop.
        try {
            const auto update = parseSigned(payload);
            ASSERT_TRUE(update) << c.windows;
            EXPECT_EQ(*update, c.expected)
                << c.windows << " gave file " << update->file.toStdString() << " size "
                << update->size;
        } catch (const std::exception &e) {
            ADD_FAILURE() << c.windows << ": " << e.what();
        }
    }
}

TEST_F(ParseVersionFile, NothingNewerGivesNone)
{
    // Each must give no update without throwing: the top level is not an object, the windows entry
    // is missing, null or not an object, the version is missing or null, or the version is not
    // newer.
    const char *payloads[] = {
        R"({})",
        R"([{"windows": {"version": "9.0.0"}}])",
        R"("text")",
        R"({"windows": null})",
        R"({"windows": ["9.0.0"]})",
        R"({"windows": {"file": "a.exe", "sha256": "x", "size": 1}})",
        R"({"windows": {"version": null, "size": 1}})",
        R"({"windows": {"version": "0.3.7", "file": "a.exe", "sha256": "x", "size": 1}})",
        // Not newer: the other members are never looked at, broken or not.
        R"({"windows": {"version": "0.3.6", "size": "big", "notes": 5}})",
        R"({"windows": {"version": "0.3.7.5"}})",
    };
    for (const char *payload : payloads) {
        try {
            EXPECT_FALSE(parseSigned(payload)) << payload;
        } catch (const std::exception &e) {
            ADD_FAILURE() << payload << ": " << e.what();
        }
    }
}

TEST_F(ParseVersionFile, DamagedEnvelopeIsAnUpdateFailure)
{
    // A real signature, so that these envelopes fail on their structure and not on the signature.
    const QByteArray sig = signer.signature("{}").toBase64();
    // Not an object, sig without payload or payload without sig, payload an object instead of a
    // string, sig a number, both null: each must raise kDamaged.
    const QByteArray envelopes[] = {
        "[]",
        "null",
        R"("payload")",
        R"({"sig": ")" + sig + R"("})",
        R"({"payload": "{}"})",
        R"({"payload": {}, "sig": ")" + sig + R"("})",
        R"({"payload": "{}", "sig": 5})",
        R"({"payload": null, "sig": null})",
    };
    for (const auto &envelope : envelopes)
        EXPECT_EQ(updateFailure(envelope), kDamaged) << envelope.toStdString();
}

TEST_F(ParseVersionFile, SignatureMustCoverTheExactPayloadBytes)
{
    const QByteArray payload =
        loopback::windowsPayload(QStringLiteral("0.4.0"), QStringLiteral("a.exe"), "00", 1);
    // The same JSON dumped again by nlohmann without spaces; the ASSERT_NE makes sure the bytes
    // really differ, or the first case below would prove nothing.
    const QByteArray compact =
        QByteArray::fromStdString(nlohmann::ordered_json::parse(payload.toStdString()).dump());
    ASSERT_NE(compact, payload);
    const ManifestSigner stranger;
    const QByteArray sig = signer.signature(payload);

    // Where envelope is given two arguments, the first is the payload it carries and the second
    // the bytes that are signed.
    const QByteArray envelopes[] = {
        // The same document re-serialised after signing (other spacing).
        signer.envelope(compact, payload),
        // Signed by another key.
        stranger.envelope(payload),
        // A signature cut short, and one with a bit flipped.
        R"({"payload": "{}", "sig": ")" + signer.signature("{}").left(48).toBase64() + R"("})",
        signer.envelope(payload + " ", payload),
        // A payload that is not even JSON: its content is never looked at before the check.
        signer.envelope("{not json", "{}"),
    };
    for (const auto &envelope : envelopes)
        EXPECT_EQ(updateFailure(envelope), kBadSignature) << envelope.toStdString();

    QByteArray flipped = sig;
    // Only the low bit of byte 10 of the raw signature flips; building the envelope by hand keeps
    // the payload exactly as signed.
    flipped[10] = char(flipped[10] ^ 0x01);
    const nlohmann::ordered_json env = {{"payload", payload.toStdString()},
                                        {"sig", flipped.toBase64().toStdString()}};
    EXPECT_EQ(updateFailure(QByteArray::fromStdString(env.dump())), kBadSignature);
}

TEST_F(ParseVersionFile, PayloadEscapesAreUndoneBeforeChecking)
{
    // Non-ASCII text and a quote written as JSON escapes in the envelope: the signed bytes are
    // the UTF-8 of the unescaped text.
    const QByteArray payload = R"({"windows": {"version": "0.3.9", "file": "Тарнель \"β\".exe",)"
                               R"( "sha256": "AA", "size": 3, "notes": ["Ёлка"]}})";
    const nlohmann::ordered_json env = {
        {"payload", payload.toStdString()},
        {"sig", signer.signature(payload).toBase64().toStdString()}};
    const std::string asciiOnly = env.dump(-1, ' ', /*ensure_ascii=*/true);
    // Confirms the Cyrillic note really was escaped, so the test exercises unescaping.
    ASSERT_EQ(asciiOnly.find("Ёлка"), std::string::npos);
    const auto update = parse(QByteArray::fromStdString(asciiOnly));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->file, QStringLiteral("Тарнель \"β\".exe"));
    EXPECT_EQ(update->notes, QStringList{QStringLiteral("Ёлка")});
}

TEST_F(ParseVersionFile, MalformedContentIsAnOrdinaryError)
{
    // These must not be UpdateExceptions: the check then asks the next mirror.
    const QByteArray good = signer.signature("{}").toBase64();
    // Each of these is signed correctly but malformed: size missing, a string, null or 1e300;
    // notes a string or object; file or sha256 missing; or a file that leaves no name once path
    // parts are stripped ("dir/..", "dir\", ".").
    const char *windowsEntries[] = {
        R"({"version": "0.4.0", "file": "a.exe", "sha256": "x"})",
        R"({"version": "0.4.0", "file": "a.exe", "sha256": "x", "size": "12"})",
        R"({"version": "0.4.0", "file": "a.exe", "sha256": "x", "size": null})",
        R"({"version": "0.4.0", "file": "a.exe", "sha256": "x", "size": 1, "notes": "one"})",
        R"({"version": "0.4.0", "file": "a.exe", "sha256": "x", "size": 1, "notes": {}})",
        R"({"version": "0.4.0", "sha256": "x", "size": 1})",
        R"({"version": "0.4.0", "file": "a.exe", "size": 1})",
        R"({"version": "0.4.0", "file": "dir/..", "sha256": "x", "size": 1})",
        R"({"version": "0.4.0", "file": "dir\\", "sha256": "x", "size": 1})",
        R"({"version": "0.4.0", "file": ".", "sha256": "x", "size": 1})",
        R"({"version": "0.4.0", "file": "a.exe", "sha256": "x", "size": 1e300})",
    };
    for (const char *windows : windowsEntries) {
        const QByteArray payload = QByteArray(R"({"windows": )") + windows + "}";
        const QString failure = updateFailure(signer.envelope(payload));
        EXPECT_TRUE(failure.startsWith(u"<other:")) << windows << " -> " << failure.toStdString();
    }
    // A cut-off envelope, empty text, sig that is not base64, base64 missing its last two
    // characters, and a correctly signed payload that is not valid JSON, unlike "{not json" above,
    // which fails the signature check first.
    const QByteArray envelopes[] = {
        "{\"payload\": \"{}\", \"sig\": ",
        "",
        R"({"payload": "{}", "sig": "not base64!"})",
        R"({"payload": "{}", "sig": ")" + good.left(good.size() - 2) + R"("})",
        signer.envelope("{\"windows\": {\"version\": \"0.4.0\""),
    };
    for (const auto &envelope : envelopes) {
        const QString failure = updateFailure(envelope);
        EXPECT_TRUE(failure.startsWith(u"<other:"))
            << envelope.toStdString() << " -> " << failure.toStdString();
    }
}

TEST_F(ParseVersionFile, BrokenPublicKeyIsAnOrdinaryError)
{
    const QByteArray envelope = signer.envelope("{}");
    // Each malformed key must throw std::runtime_error or a subclass; the second call then checks
    // that this is not an UpdateException, and catch (...) takes the expected case.
    for (const QString &key : {QStringLiteral("short"), QStringLiteral("AAAA"), QString()}) {
        EXPECT_THROW(parseVersionFile(QString::fromUtf8(envelope), key, kLocal), std::runtime_error)
            << key.toStdString();
        try {
            parseVersionFile(QString::fromUtf8(envelope), key, kLocal);
        } catch (const UpdateException &) {
            ADD_FAILURE() << "a broken key is not the publisher's fault: " << key.toStdString();
        } catch (...) {
        }
    }
}

} // namespace
} // namespace tarnel
