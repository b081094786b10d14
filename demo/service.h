// The local demo service: the subscription endpoint with its usage header, the account
// endpoints, the signed update manifest with its installer and the connectivity-check answer
// on one address; the small site on another; the nodes behind them. It lives until the
// process ends, and its node servers end with it.
#pragma once

#include "demo/account.h"
#include "demo/nodes.h"
#include "demo/updates.h"
#include "loopback/fixture_server.h"

#include <QString>

namespace tarnel::demo {

struct DemoServiceOptions {
    quint16 port = 0;     // 0: a free port
    quint16 sitePort = 0; // 0: a free port
    QString updateKeyFile;
    QString home; // the service's own folder: its ready file and the installer's record
};

class DemoService {
  public:
    static inline const QString kToken = QStringLiteral("tarnel-demo-key");
    static inline const QString kEmail = QStringLiteral("demo@tarnel.test");
    static inline const QString kReadyFile = QStringLiteral("ready.json");

    // Listens and starts the nodes; throws when any of it fails.
    explicit DemoService(const DemoServiceOptions &options);

    QString baseUrl() const { return m_api.baseUrl(); }
    QString siteUrl() const { return m_site.baseUrl() + u'/'; }
    // Tells the console what is on offer, then writes the ready file, which says the same to
    // programs: {"service", "site", "key", "email", "updateKey"}.
    void announce() const;

  private:
    QByteArray usage() const;
    void route();
    QStringList banner() const;

    loopback::FixtureServer m_api;
    loopback::FixtureServer m_site;
    DemoNodes m_nodes;
    DemoAccount m_account;
    DemoUpdates m_updates;
    QString m_home;
    qint64 m_expire;
};

} // namespace tarnel::demo
