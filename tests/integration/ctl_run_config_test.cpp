// tarnelctl run-config and server-hosts, run as the built program.
#include "tests/support/tarnelctl_run.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using tarnel::test::CtlRun;

// Wraps runTarnelctl so that a run which did not finish (exit code -1) is reported as a non-fatal
// failure naming the program path. The run is still returned, so the caller's own checks also
// report.
CtlRun tarnelctl(const QStringList &args, const QByteArray &input = {})
{
    const CtlRun run = tarnel::test::runTarnelctl(args, input);
    EXPECT_NE(run.exitCode, -1) << "tarnelctl did not finish: " << tarnel::test::tarnelctlPath().toStdString();
    return run;
}

// Non-ASCII text stays as UTF-8, numbers and booleans stay unquoted.
const QByteArray kNode =
    R"({"remarks":"🇫🇮 Хельсинки","outbounds":[{"tag":"прокси","protocol":"trojan",
  "settings":{"servers":[{"address":"fi.example.net","port":443,"password":"пароль"}]},
  "streamSettings":{"network":"ws","security":"tls"}}],
  "routing":{"rules":[{"type":"field","inboundTag":["socks"],"outboundTag":"прокси","enabled":true}]}})";

// The sniffing block expected on each proxy-mode inbound. It is spliced once into each of the two
// inbounds in the expected output below.
const char *const kSniff =
    R"("sniffing":{"enabled":true,"destOverride":["http","tls","quic"],"routeOnly":true})";

// Each test gets a fresh temporary directory holding node.json with kNode, so a test can pass a
// file path instead of standard input. The directory and its file go away with the fixture.
class CtlRunConfig : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test before its body if the directory or the file could not
        // be made.
        ASSERT_TRUE(dir.isValid());
        QFile file(nodeFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile is closed when SetUp returns, so node.json is complete before any test starts
        // tarnelctl.
        file.write(kNode);
    }
    QString nodeFile() const { return dir.filePath(QStringLiteral("node.json")); }
    QTemporaryDir dir;
};

} // namespace

// Compares exact bytes. "remarks" is dropped and "tun" is appended to the rule's inboundTag. After
// the node's own members come log and the two loopback inbounds on the given ports, in that order.
// The whole config is one compact line ending in a newline, with the UTF-8 text left unescaped.
TEST_F(CtlRunConfig, BrowsersOnlyPrintsOneCompactLine)
{
    const CtlRun run = tarnelctl({"run-config", "--mode", "proxy", "--http-port", "8123",
                               "--socks-port", "8124", nodeFile()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray expected =
        QByteArray(
            R"({"outbounds":[{"tag":"прокси","protocol":"trojan","settings":{"servers":[)"
            R"({"address":"fi.example.net","port":443,"password":"пароль"}]},)"
            R"("streamSettings":{"network":"ws","security":"tls"}}],)"
            R"("routing":{"rules":[{"type":"field","inboundTag":["socks","tun"],)"
            R"("outboundTag":"прокси","enabled":true}]},)"
            R"("log":{"loglevel":"warning","access":"none"},)"
            R"("inbounds":[{"tag":"http","listen":"127.0.0.1","port":8123,"protocol":"http",)") +
        kSniff +
        R"(},{"tag":"socks","listen":"127.0.0.1","port":8124,"protocol":"socks",)"
        R"("settings":{"udp":true,"auth":"noauth"},)" +
        kSniff + "}]}\n";
    EXPECT_EQ(run.out.toStdString(), expected.toStdString());
    // A successful run writes nothing to stderr.
    EXPECT_TRUE(run.err.isEmpty());
}

// Tun mode with the node read from standard input, since no file is named. It runs once without
// --tun-name and once with it.
TEST_F(CtlRunConfig, WholeComputerFromStandardInput)
{
    const struct {
        const char *name;
        QStringList extra;
        const char *tunName;
    } cases[] = {
        {"defaultTunName", {}, "Tarnel-1000"},
        {"givenTunName", {"--tun-name", "Tarnel-7777"}, "Tarnel-7777"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only fi.example.net occurs in the node. The exit code 0 shows that a --resolve mapping
        // for an unused name is accepted.
        const CtlRun run = tarnelctl(QStringList{"run-config", "--mode", "tun", "--resolve",
                                              "fi.example.net=192.0.2.9", "--resolve",
                                              "other.example=192.0.2.10"} +
                                      c.extra,
                                  kNode);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        ASSERT_TRUE(run.out.endsWith('\n'));
        // Together with endsWith, a single newline means the config is exactly one line.
        EXPECT_EQ(run.out.count('\n'), 1);
        // ordered_json keeps member order, so the dump() of streamSettings below matches only if
        // tarnelctl wrote its members in that order.
        const auto config = nlohmann::ordered_json::parse(run.out.toStdString());
        EXPECT_EQ(config["inbounds"].size(), 1u);
        EXPECT_EQ(config["inbounds"][0]["settings"]["name"], c.tunName);
        const auto &outbound = config["outbounds"][0];
        // The server address becomes the resolved IP, while the original name goes into
        // tlsSettings.serverName and wsSettings.host. TLS and the WebSocket host therefore still
        // see the hostname.
        EXPECT_EQ(outbound["settings"]["servers"][0]["address"], "192.0.2.9");
        EXPECT_EQ(
            outbound["streamSettings"].dump(),
            R"({"network":"ws","security":"tls","tlsSettings":{"serverName":"fi.example.net"},)"
            R"("wsSettings":{"host":"fi.example.net"}})");
        EXPECT_EQ(config["dns"]["queryStrategy"], "UseIPv4");
    }
}

// Each bad invocation must exit with its code, 2 for bad arguments and 3 for unusable input. It
// must print nothing on stdout and exactly one "tarnelctl: " line on stderr containing the
// expected fragment.
TEST_F(CtlRunConfig, Failures)
{
    QFile mistyped(dir.filePath(QStringLiteral("mistyped.json")));
    ASSERT_TRUE(mistyped.open(QIODevice::WriteOnly));
    // Valid JSON whose routing.rules has the wrong type, so the error comes from checking members
    // rather than from parsing.
    mistyped.write(R"({"outbounds":[],"routing":{"rules":"all"}})");
    mistyped.close();
    // 100,000 objects one inside the other: copying it recursively overflows the stack.
    const QByteArray deep =
        QByteArray("{\"a\":").repeated(100000) + "1" + QByteArray("}").repeated(100000);

    const struct {
        const char *name;
        QStringList args;
        QByteArray input;
        int exitCode;
        // For notJson the input is 13 bytes and ends after the colon, so the error is reported at
        // byte 14, one past the end. For badUtf8 the 0xFF byte is the 7th byte of the input.
        const char *errContains;
    } cases[] = {
        {"mistypedMember",
         {"run-config", "--mode", "tun", mistyped.fileName()},
         {},
         3,
         "«routing.rules»"},
        {"notAnObject", {"run-config", "--mode", "proxy"}, "[1]", 3, "JSON-объект"},
        {"notJson",
         {"run-config", "--mode", "proxy"},
         "{\"outbounds\":",
         3,
         "is not JSON: syntax error at byte 14"},
        {"missingFile",
         {"run-config", "--mode", "proxy", dir.filePath("none.json")},
         {},
         3,
         "none.json"},
        {"unknownMode", {"run-config", "--mode", "vpn", nodeFile()}, {}, 2, "--mode"},
        {"noMode", {"run-config", nodeFile()}, {}, 2, "--mode"},
        {"portNotANumber",
         {"run-config", "--mode", "proxy", "--http-port", "80x", nodeFile()},
         {},
         2,
         "--http-port"},
        {"resolveWithoutAddress",
         {"run-config", "--mode", "tun", "--resolve", "a.example", nodeFile()},
         {},
         2,
         "--resolve"},
        {"twoFiles", {"server-hosts", nodeFile(), nodeFile()}, {}, 2, "FILE"},
        // Hostile input: a clear error, never a crash or a configuration built from it.
        {"deeplyNested", {"run-config", "--mode", "proxy"}, deep, 3, "deeper than 64"},
        {"deeplyNestedHosts", {"server-hosts"}, deep, 3, "deeper than 64"},
        {"numberOutOfRange", {"run-config", "--mode", "tun"}, R"({"a":2e999})", 3, "out of range"},
        {"badUtf8", {"run-config", "--mode", "proxy"}, "{\"a\":\"\xff\"}", 3, "at byte 7"},
        {"portZero",
         {"run-config", "--mode", "proxy", "--http-port", "0", nodeFile()},
         {},
         2,
         "--http-port"},
        {"portNegative",
         {"run-config", "--mode", "proxy", "--socks-port", "-5", nodeFile()},
         {},
         2,
         "--socks-port"},
        {"portTooLarge",
         {"run-config", "--mode", "proxy", "--http-port", "65536", nodeFile()},
         {},
         2,
         "--http-port"},
        {"resolveNotIpv4",
         {"run-config", "--mode", "tun", "--resolve", "a.example=b.example", nodeFile()},
         {},
         2,
         "--resolve"},
        {"resolveIpv6",
         {"run-config", "--mode", "tun", "--resolve", "a.example=::1", nodeFile()},
         {},
         2,
         "--resolve"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CtlRun run = tarnelctl(c.args, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // No partial configuration reaches stdout when the run fails.
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(c.errContains)) << run.err.toStdString();
        // One newline in all means the message is a single line ending in a newline.
        EXPECT_TRUE(run.err.startsWith("tarnelctl: ") && run.err.count('\n') == 1)
            << "one line of its own: " << run.err.toStdString();
    }
}

TEST_F(CtlRunConfig, ServerHostsOnePerLine)
{
    const QByteArray node = R"({"outbounds":[
        {"settings":{"vnext":[{"address":"de1.example.net"},{"address":"203.0.113.7"}]}},
        {"settings":{"servers":[{"address":"2001:db8::1"},{"address":"фи.example"},{"address":"de1.example.net"}]}}]})";
    const CtlRun fromInput = tarnelctl({"server-hosts"}, node);
    ASSERT_EQ(fromInput.exitCode, 0) << fromInput.err.toStdString();
    EXPECT_EQ(fromInput.out.toStdString(), "de1.example.net\nфи.example\n");

    const CtlRun fromFile = tarnelctl({"server-hosts", nodeFile()});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err.toStdString();
    // The shared node.json has a single server, fi.example.net.
    EXPECT_EQ(fromFile.out.toStdString(), "fi.example.net\n");

    // A node with no outbounds is a success with empty output.
    const CtlRun none = tarnelctl({"server-hosts"}, R"({"outbounds":[]})");
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(none.out.isEmpty());
}
