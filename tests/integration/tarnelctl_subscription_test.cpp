// tarnelctl key / subscription / order, run as the built program: the output is an interface.
#include "loopback/manifest_signer.h"
#include "tests/support/tarnelctl_run.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using tarnel::test::CtlRun;

CtlRun tarnelctl(const QStringList &args, const QByteArray &input = {})
{
    return tarnel::test::runTarnelctl(args, input);
}

class Tarnelctl : public testing::Test {
  protected:
    // Fails each test at once, with the path it looked for, when the tarnelctl binary is missing.
    // An ASSERT in SetUp skips the test body, so a missing build never shows up as a run of output
    // mismatches.
    void SetUp() override
    {
        const QString program = tarnel::test::tarnelctlPath();
        ASSERT_TRUE(QFile::exists(program)) << "tarnelctl is not built: " << program.toStdString();
    }
    // One temporary directory for each test. Files written by file() live in it and are removed
    // with the fixture.
    QTemporaryDir dir;
    // Writes content into the test's directory and returns the full path, ready to pass as a
    // command-line argument. The QFile is destroyed when the function returns, which closes and
    // flushes it before the program reads it. A failed open is recorded, but the path is still
    // returned.
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
};

// The body holds four elements: a node with a vnext address and port, a node whose remarks hold
// "Авто" and "улица", an entry remarked "Test-x", and a bare number. The expected output of the
// subscription test lists only the first two, so the last two are dropped.
const QByteArray kBody =
    "[{\"remarks\":\"\xF0\x9F\x87\xB3\xF0\x9F\x87\xB1 "
    "Амстердам\",\"outbounds\":[{\"settings\":{\"vnext\":"
    "[{\"address\":\"nl.example\",\"port\":443}]}}]},"
    "{\"remarks\":\"\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE Авто улица\"},{\"remarks\":\"Test-x\"},5]";

TEST_F(Tarnelctl, KeyPrintsTheTokenOrNothing)
{
    // The key is the path segment after /sub/. The surrounding spaces, the scheme prefix, the
    // query and the fragment are all ignored, which leaves "Abc12345" here.
    const CtlRun found =
        tarnelctl({"key", "  happ://add/https://h.example/sub/Abc12345?x=1#name  "});
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_EQ(found.out, "Abc12345\n");
    // When no key is found, the exit code is 1 and nothing at all is printed, not even a blank
    // line.
    const CtlRun none = tarnelctl({"key", "short"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, "");
}

TEST_F(Tarnelctl, SubscriptionPrintsOneLineOfJsonInOrder)
{
    // The userinfo header is matched here even though "Total" is capitalised. Used is upload plus
    // download (1 + 2 = 3). The expiry is given in seconds and printed in milliseconds (1700000000
    // × 1000).
    const CtlRun r =
        tarnelctl({"subscription", "--userinfo", "upload=1; download=2; Total=3; expire=1700000000",
                   file("body.json", kBody)});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The result is exactly one line, with its keys in a fixed order. The title drops the leading
    // flag. The country, street, finland and auto fields are derived from the remarks. The
    // endpoint is "host:port", or null when the node has no vnext. The notice is null for a JSON
    // body.
    EXPECT_EQ(
        QString::fromUtf8(r.out),
        QStringLiteral(
            R"({"nodes":[{"id":"🇳🇱 Амстердам","title":"Амстердам","country":"NL","street":false,"finland":false,"auto":false,"endpoint":"nl.example:443"},)"
            R"({"id":"🇫🇮 Авто улица","title":"Авто улица","country":"FI","street":true,"finland":true,"auto":true,"endpoint":null}],)"
            R"("info":{"expire":1700000000000,"total":3,"used":3},"notice":null})"
            "\n"));
}

TEST_F(Tarnelctl, SubscriptionFromStandardInputWithNoticeAndReplacedBytes)
{
    // Given a plain list of share links instead of JSON, the command yields no nodes. The fragment
    // after '#' is percent-decoded and becomes the notice. With no userinfo, expire is null and
    // the counters are 0.
    const CtlRun links = tarnelctl({"subscription"}, "vless://u@h:1#%D0%9C%D0%B8%D1%80\n");
    EXPECT_EQ(links.exitCode, 0);
    EXPECT_EQ(
        QString::fromUtf8(links.out),
        QStringLiteral(R"({"nodes":[],"info":{"expire":null,"total":0,"used":0},"notice":"Мир"})"
                       "\n"));
    // The argument "-" names standard input explicitly. An invalid UTF-8 byte is replaced with
    // U+FFFD rather than rejected, so the exit code is still 0.
    const CtlRun malformed = tarnelctl({"subscription", "-"}, "[{\"remarks\":\"a\xFF\"}]");
    EXPECT_EQ(malformed.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(malformed.out)
                    .startsWith(QStringLiteral("{\"nodes\":[{\"id\":\"a\uFFFD\"")))
        << malformed.out.toStdString();
}

TEST_F(Tarnelctl, SubscriptionThatCannotBeParsedPrintsOnlyTheError)
{
    // A truncated JSON body and a link with a bad percent escape must both fail the same way: exit
    // code 3, an empty standard output and some text on standard error.
    for (const QByteArray &body : {QByteArray("[{\"remarks\":"), QByteArray("ss://x@h:1#%zz")}) {
        const CtlRun r = tarnelctl({"subscription"}, body);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.isEmpty());
    }
}

TEST_F(Tarnelctl, OrderAppliesStreetSettingAndPings)
{
    // The body holds three plain home nodes, one "улица" node, and one node that carries the same
    // flag bytes as the second node of kBody, which the subscription test reads as FI.
    const QByteArray body = R"([{"remarks":"H1"},{"remarks":"S1 улица"},)"
                            "{\"remarks\":\"\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE F1\"},"
                            R"({"remarks":"H2"},{"remarks":"H3"}])";
    const QString bodyFile = file("order.json", body);
    const QString pings =
        file("pings.json",
             "{\"H1\":null,\"H2\":40,\"\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE F1\":null,\"X\":null}");
    // With no options, the street node is dropped and the Finnish node moves to the end, while the
    // others keep body order.
    EXPECT_EQ(tarnelctl({"order", bodyFile}).out,
              "H1\nH2\nH3\n\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE F1\n");
    // The expected output puts the measured node first (H2 at 40), then the nodes absent from the
    // ping file, then those with a null ping. The Finnish node stays last. The key "X" matches no
    // node and changes nothing.
    const CtlRun street = tarnelctl({"order", "--street", "--pings", pings, bodyFile});
    EXPECT_EQ(street.exitCode, 0);
    EXPECT_EQ(street.out, "H2\nS1 улица\nH3\nH1\n\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE F1\n");
    // Without a ping file, --street keeps the street node at its body position, and the Finnish
    // node is still moved last.
    const CtlRun fromStdin = tarnelctl({"order", "--street"}, body);
    EXPECT_EQ(fromStdin.out, "H1\nH2\nS1 улица\nH3\n\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE F1\n");
    // A ping value that is a string, neither a number nor null, makes order fail with exit code 3.
    EXPECT_EQ(
        tarnelctl({"order", "--pings", file("bad.json", R"({"H1":"fast"})"), bodyFile}).exitCode,
        3);
}

// Hostile input for the subcommands over the client's parsers: no crash, one clear line on
// standard error, nothing on standard output, the usual exit codes.
TEST_F(Tarnelctl, HostileInputGivesAClearErrorAndTheUsualExitCodes)
{
    // A million opening brackets and then a million closing ones, far past the 64-level limit
    // named in the error text. Parsing this without a crash means the parser stops counting depth
    // early instead of recursing all the way down.
    const QByteArray deep = QByteArray(1'000'000, '[') + QByteArray(1'000'000, ']');
    const QByteArray nestedTooDeep = "nested deeper than 64 levels";
    // The signer's public key is passed with --key. Its envelope() wraps a payload, so the last
    // manifest case gets past the envelope and fails on the payload itself.
    const tarnel::loopback::ManifestSigner signer;
    const QString key = signer.publicKey();
    // Each case gives the exit code and the exact standard error it expects, where an empty err
    // means nothing is printed. The cases show code 3 for unparsable input, 2 for a bad screen
    // state file, 4 for a broken manifest envelope, 1 for no key, and 0 when "newer" meets an
    // oversized version. The Base64 case shows that the subscription body is decoded before the
    // depth check.
    struct Case {
        const char *name;
        QStringList args;
        QByteArray input;
        int exit;
        QByteArray err;
    } cases[] = {
        {"a subscription nested past the limit",
         {"subscription"},
         deep,
         3,
         "tarnelctl: subscription body is not valid JSON: " + nestedTooDeep + "\n"},
        {"Base64 of it",
         {"subscription"},
         deep.toBase64(),
         3,
         "tarnelctl: subscription body is not valid JSON: " + nestedTooDeep + "\n"},
        {"a subscription with a number out of range",
         {"subscription"},
         R"([{"remarks":"x","n":-2e999}])",
         3,
         "tarnelctl: subscription body is not valid JSON: number out of range at byte 26\n"},
        {"an order of a nested body",
         {"order"},
         "[{\"remarks\":\"x\",\"n\":" + deep + "}]",
         3,
         "tarnelctl: subscription body is not valid JSON: " + nestedTooDeep + "\n"},
        {"an order with nested pings",
         {"order", "--pings", file("pings.json", "{\"a\":" + deep + ",\"b\":1}")},
         "[]",
         3,
         "tarnelctl: the ping file is not JSON: " + nestedTooDeep + "\n"},
        {"a node configuration nested past the limit",
         {"run-config", "--mode", "proxy"},
         R"({"outbounds":[{"settings":{"vnext":[{"address":)" + deep + "}]}}]}",
         3,
         "tarnelctl: the node configuration is not JSON: " + nestedTooDeep + "\n"},
        {"its server names",
         {"server-hosts"},
         R"({"outbounds":[{"settings":{"vnext":[{"address":)" + deep + "}]}}]}",
         3,
         "tarnelctl: the node configuration is not JSON: " + nestedTooDeep + "\n"},
        {"a node configuration whose string breaks at its secret",
         {"run-config", "--mode", "tun"},
         "{\"outbounds\":[{\"settings\":{\"id\":\"secret-uuid\n\"}}]}",
         3,
         "tarnelctl: the node configuration is not JSON: syntax error at byte 45\n"},
        {"a node configuration with a number out of range",
         {"server-hosts"},
         R"({"outbounds":[{"settings":{"vnext":[{"port":1e999}]}}]})",
         3,
         "tarnelctl: the node configuration is not JSON: number out of range at byte 49\n"},
        {"a screen's state file with nodes nested past the limit",
         {"dump", "screen", "--state", "-"},
         "{\"nodes\":[" + deep + "]}",
         2,
         "tarnelctl: state file: not JSON: " + nestedTooDeep + "\n"},
        {"a key broken by a line break", {"key", "https://h.example/sub/Abc12345\nx"}, {}, 1, {}},
        {"a key with a space", {"key", "https://h.example/sub/Abc12345 x"}, {}, 1, {}},
        {"a version past every integer is newer", {"newer", "99999999999999999999.1.1"}, {}, 0, {}},
        {"a manifest envelope nested past the limit",
         {"manifest", "--key", key},
         "{\"x\":" + deep + R"(,"payload":"{}","sig":""})",
         4,
         "Файл версий повреждён.\n"},
        {"a manifest with a number out of range",
         {"manifest", "--key", key},
         R"({"payload":"{}","sig":"","n":1e999})",
         3,
         "tarnelctl: файл версий не JSON (байт 34)\n"},
        {"a signed payload nested past the limit",
         {"manifest", "--key", key},
         signer.envelope("{\"windows\":" + deep + "}"),
         3,
         "tarnelctl: файл версий вложен слишком глубоко\n"},
    };
    // Comparing the error text as std::string makes a failure show both messages readably,
    // Cyrillic ones included.
    for (const Case &c : cases) {
        const CtlRun r = tarnelctl(c.args, c.input);
        EXPECT_EQ(r.exitCode, c.exit) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(QString::fromUtf8(r.err).toStdString(), QString::fromUtf8(c.err).toStdString())
            << c.name;
    }
}

} // namespace
