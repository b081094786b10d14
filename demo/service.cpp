#include "demo/service.h"

#include "core/files.h"
#include "demo/console.h"
#include "demo/site.h"
#include "demo/update_key.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

namespace tarnel::demo {

namespace {
using loopback::FixtureResponse;
using loopback::ReceivedRequest;

constexpr qint64 kGiB = 1024LL * 1024 * 1024;
constexpr qint64 kDaysLeft = 23;

// The service's folder exists before anything watches it or writes there.
QString preparedHome(const QString &home)
{
    makePrivateDir(home);
    QFile::remove(QDir(home).filePath(DemoService::kReadyFile));
    return home;
}

loopback::ManifestSigner signerFrom(const QString &keyFile)
{
    return loopback::ManifestSigner::fromSeed(readEd25519Seed(keyFile));
}
} // namespace

DemoService::DemoService(const DemoServiceOptions &options)
    : m_api(false, options.port), m_site(false, options.sitePort),
      m_account(kEmail, m_api.baseUrl() + QStringLiteral("/sub/") + kToken),
      m_updates(signerFrom(options.updateKeyFile), preparedHome(options.home)),
      m_home(options.home), m_expire(QDateTime::currentSecsSinceEpoch() + kDaysLeft * 86400)
{
    route();
}

QByteArray DemoService::usage() const
{
    return QStringLiteral("upload=%1; download=%2; total=%3; expire=%4")
        .arg(kGiB * 6 / 5)
        .arg(kGiB * 11)
        .arg(kGiB * 50)
        .arg(m_expire)
        .toLatin1();
}

void DemoService::route()
{
    FixtureResponse subscription =
        FixtureResponse::json(200, QByteArray::fromStdString(m_nodes.subscription().dump()));
    subscription.headers.append({"subscription-userinfo", usage()});
    m_api.route("/api/sub/" + kToken.toUtf8(), subscription);
    m_api.route("/api/web/cabinet/resend-code",
                [this](const ReceivedRequest &r) { return m_account.resendCode(r); });
    m_api.route("/api/web/cabinet/login",
                [this](const ReceivedRequest &r) { return m_account.login(r); });
    m_api.route("/downloads/tarnel/version.json",
                [this](const ReceivedRequest &) { return m_updates.manifest(); });
    m_api.route("/downloads/tarnel/" + m_updates.installerName().toUtf8(),
                [this](const ReceivedRequest &) { return m_updates.installer(); });
    const FixtureResponse noContent = FixtureResponse::text(204, {});
    m_api.route("/generate_204", noContent);
    m_site.route("/generate_204", noContent);
    m_site.setFallback(
        [this](const ReceivedRequest &r) { return sitePage(m_nodes.titleFor(r.peer)); });
}

QStringList DemoService::banner() const
{
    const QString update =
        m_updates.installerHasRun()
            ? QStringLiteral("nothing new (the demo installer has run; remove %1 to offer %2 "
                             "again)")
                  .arg(m_updates.recordPath(), m_updates.offeredVersion())
            : QStringLiteral("version %1 offered").arg(m_updates.offeredVersion());
    return {QStringLiteral("Tarnel demo service on %1, its site on %2").arg(baseUrl(), siteUrl()),
            QStringLiteral("  key:    %1").arg(kToken),
            QStringLiteral("  e-mail: %1 (the one-time code shows here)").arg(kEmail),
            QStringLiteral("  nodes:  %1").arg(m_nodes.describe().join(QStringLiteral(", "))),
            QStringLiteral("  update: %1").arg(update)};
}

void DemoService::announce() const
{
    for (const QString &line : banner())
        say(line);
    const nlohmann::ordered_json ready = {{"service", baseUrl().toStdString()},
                                          {"site", siteUrl().toStdString()},
                                          {"key", kToken.toStdString()},
                                          {"email", kEmail.toStdString()},
                                          {"updateKey", m_updates.publicKey().toStdString()}};
    writeFileAtomically(QDir(m_home).filePath(kReadyFile), QByteArray::fromStdString(ready.dump()),
                        true);
}

} // namespace tarnel::demo
