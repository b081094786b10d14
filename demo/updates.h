// The demo's update offer: a signed manifest that names the version after the running one,
// and an installer that installs nothing: it records how it was started, and the console says
// so. Once it has run, the manifest names the running version, as a real installation would
// have left the client, so the offer does not come back on every start.
#pragma once

#include "loopback/fixture_server.h"
#include "loopback/manifest_signer.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

namespace tarnel::demo {

class DemoUpdates : public QObject {
    Q_OBJECT
  public:
    static inline const QString kRecordFile = QStringLiteral("installer-ran");

    // `home`: the service's folder, where the installer leaves its record.
    DemoUpdates(loopback::ManifestSigner signer, QString home);

    QString publicKey() const { return m_signer.publicKey(); }
    QString offeredVersion() const { return m_version; }
    QString installerName() const;
    bool installerHasRun() const;
    QString recordPath() const;

    loopback::FixtureResponse manifest() const;
    loopback::FixtureResponse installer() const;

  private:
    void onHomeChanged();

    loopback::ManifestSigner m_signer;
    QString m_home;
    QString m_version;
    QByteArray m_installer;
    QFileSystemWatcher m_watcher;
    bool m_reported = false;
};

// `version` with its last component one higher: 0.3.7 -> 0.3.8.
QString nextVersion(const QString &version);

} // namespace tarnel::demo
