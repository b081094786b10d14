#include "demo/updates.h"

#include "core/updater.h"
#include "demo/console.h"

#include <QDir>
#include <QFile>

namespace tarnel::demo {

namespace {
using loopback::FixtureResponse;

const QStringList kNotes = {QStringLiteral("Подключение к узлам стало быстрее"),
                            QStringLiteral("Журнал подключения можно скопировать целиком"),
                            QStringLiteral("Исправлено мигание значка в трее")};

QString shellQuoted(QString text)
{
    return u'\'' + text.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// A shell script: the stand-in "powershell" starts it as Windows would start the real
// installer (the stand-ins run a downloaded script by its "#!" line).
QByteArray installerScript(const QString &record)
{
    const QString partial = shellQuoted(record + QStringLiteral(".part"));
    return QStringLiteral("#!/bin/sh\n"
                          "# The Tarnel demo installer: it installs nothing and only records how "
                          "it was started.\n"
                          "printf '%s\\n' \"$*\" > %1 && mv %1 %2\n")
        .arg(partial, shellQuoted(record))
        .toUtf8();
}
} // namespace

QString nextVersion(const QString &version)
{
    QStringList parts = version.split(u'.');
    parts.last() = QString::number(parts.last().toInt() + 1);
    return parts.join(u'.');
}

DemoUpdates::DemoUpdates(loopback::ManifestSigner signer, QString home)
    : m_signer(std::move(signer)), m_home(std::move(home)), m_version(nextVersion(appVersion())),
      m_installer(installerScript(recordPath())), m_reported(installerHasRun())
{
    m_watcher.addPath(m_home);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &DemoUpdates::onHomeChanged);
}

QString DemoUpdates::installerName() const
{
    return QStringLiteral("Tarnel-Setup-%1.exe").arg(m_version);
}

QString DemoUpdates::recordPath() const
{
    return QDir(m_home).filePath(kRecordFile);
}

bool DemoUpdates::installerHasRun() const
{
    return QFile::exists(recordPath());
}

FixtureResponse DemoUpdates::manifest() const
{
    const QString version = installerHasRun() ? appVersion() : m_version;
    const QByteArray payload = loopback::windowsPayload(
        version, installerName(), loopback::sha256Hex(m_installer), m_installer.size(), kNotes);
    return FixtureResponse::json(200, m_signer.envelope(payload));
}

FixtureResponse DemoUpdates::installer() const
{
    say(QStringLiteral("The client downloads the installer %1").arg(installerName()));
    return FixtureResponse::text(200, m_installer, "application/octet-stream");
}

void DemoUpdates::onHomeChanged()
{
    if (m_reported || !installerHasRun())
        return;
    m_reported = true;
    QFile record(recordPath());
    record.open(QIODevice::ReadOnly);
    say(QStringLiteral("The demo installer ran with: %1 (it installs nothing; the client stays "
                       "as it is)")
            .arg(QString::fromUtf8(record.readAll()).trimmed()));
}

} // namespace tarnel::demo
