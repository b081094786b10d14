// tarnelctl key / subscription / order, run as the built program: the output is an interface.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct CtlRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

CtlRun tarnelctl(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(qEnvironmentVariable("TARNEL_BUILD_DIR") + QStringLiteral("/tools/tarnelctl"), args);
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

class Tarnelctl : public testing::Test {
  protected:
    void SetUp() override
    {
        const QString program =
            qEnvironmentVariable("TARNEL_BUILD_DIR") + QStringLiteral("/tools/tarnelctl");
        ASSERT_TRUE(QFile::exists(program)) << "tarnelctl is not built: " << program.toStdString();
    }
    QTemporaryDir dir;
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
};

const QByteArray kBody =
    "[{\"remarks\":\"\xF0\x9F\x87\xB3\xF0\x9F\x87\xB1 "
    "Амстердам\",\"outbounds\":[{\"settings\":{\"vnext\":"
    "[{\"address\":\"nl.example\",\"port\":443}]}}]},"
    "{\"remarks\":\"\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE Авто улица\"},{\"remarks\":\"Test-x\"},5]";

TEST_F(Tarnelctl, KeyPrintsTheTokenOrNothing)
{
    const CtlRun found =
        tarnelctl({"key", "  happ://add/https://h.example/sub/Abc12345?x=1#name  "});
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_EQ(found.out, "Abc12345\n");
    const CtlRun none = tarnelctl({"key", "short"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, "");
}

TEST_F(Tarnelctl, SubscriptionPrintsOneLineOfJsonInOrder)
{
    const CtlRun r =
        tarnelctl({"subscription", "--userinfo", "upload=1; download=2; Total=3; expire=1700000000",
                   file("body.json", kBody)});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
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
    const CtlRun links = tarnelctl({"subscription"}, "vless://u@h:1#%D0%9C%D0%B8%D1%80\n");
    EXPECT_EQ(links.exitCode, 0);
    EXPECT_EQ(
        QString::fromUtf8(links.out),
        QStringLiteral(R"({"nodes":[],"info":{"expire":null,"total":0,"used":0},"notice":"Мир"})"
                       "\n"));
    const CtlRun malformed = tarnelctl({"subscription", "-"}, "[{\"remarks\":\"a\xFF\"}]");
    EXPECT_EQ(malformed.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(malformed.out)
                    .startsWith(QStringLiteral("{\"nodes\":[{\"id\":\"a\uFFFD\"")))
        << malformed.out.toStdString();
}

TEST_F(Tarnelctl, SubscriptionThatCannotBeParsedPrintsOnlyTheError)
{
    for (const QByteArray &body : {QByteArray("[{\"remarks\":"), QByteArray("ss://x@h:1#%zz")}) {
        const CtlRun r = tarnelctl({"subscription"}, body);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.isEmpty());
    }
}

TEST_F(Tarnelctl, OrderAppliesStreetSettingAndPings)
{
    const QByteArray body = R"([{"remarks":"H1"},{"remarks":"S1 улица"},)"
                            "{\"remarks\":\"\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE F1\"},"
                            R"({"remarks":"H2"},{"remarks":"H3"}])";
    const QString bodyFile = file("order.json", body);
    const QString pings =
        file("pings.json",
             "{\"H1\":null,\"H2\":40,\"\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE F1\":null,\"X\":null}");
    EXPECT_EQ(tarnelctl({"order", bodyFile}).out,
              "H1\nH2\nH3\n\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE F1\n");
    const CtlRun street = tarnelctl({"order", "--street", "--pings", pings, bodyFile});
    EXPECT_EQ(street.exitCode, 0);
    EXPECT_EQ(street.out, "H2\nS1 улица\nH3\nH1\n\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE F1\n");
    const CtlRun fromStdin = tarnelctl({"order", "--street"}, body);
    EXPECT_EQ(fromStdin.out, "H1\nH2\nS1 улица\nH3\n\xF0\x9F\x87\xAB\xF0\x9F\x87\xAE F1\n");
    EXPECT_EQ(
        tarnelctl({"order", "--pings", file("bad.json", R"({"H1":"fast"})"), bodyFile}).exitCode,
        3);
}

} // namespace
