// The installer's download and its silent launch.
#include "core/child_process.h"
#include "core/files.h"
#include "core/system_tools.h"
#include "core/updater.h"
#include "core/windows_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QProcess>

namespace tarnel {

namespace {

constexpr qint64 kPieceBytes = 64 * 1024;
// Bounds what the transfer holds in memory ahead of the file.
constexpr qint64 kReadBufferBytes = 256 * 1024;

[[noreturn]] void diskError(const QString &what, const QFile &file)
{
    throw std::runtime_error(
        QStringLiteral("%1 %2: %3").arg(what, file.fileName(), file.errorString()).toStdString());
}

// The manifest chooses the name: it must stay a plain name inside the download folder.
QString installerPath(const QString &folder, const QString &file)
{
    const QString name = lastPathComponent(file);
    if (name.isEmpty() || name == u"." || name == u"..")
        throw std::invalid_argument(("недопустимое имя файла обновления: " + file).toStdString());
    const QString path = QDir(folder).filePath(name);
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) !=
        QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
        throw std::invalid_argument(("недопустимое имя файла обновления: " + file).toStdString());
    return path;
}

// A link in place of the folder or the file would send the download, and the launch, elsewhere.
void refuseLink(const QString &path)
{
    if (isLinkOrReparsePoint(path))
        throw std::runtime_error(
            ("a link stands where the update goes: " + QDir::toNativeSeparators(path))
                .toStdString());
}

UpdateException damaged()
{
    return UpdateException(QStringLiteral("Файл обновления повреждён. Попробуйте ещё раз."));
}

UpdateException launchRefused()
{
    return UpdateException(QStringLiteral(
        "Windows не дал запустить установку. Нажмите ещё раз и подтвердите запрос."));
}

// The launcher's exit code; a launcher that cannot be started counts as a refusal too.
QCoro::Task<int> runLauncher(QString escapedInstaller)
{
    QStringList args;
    if (co_await WindowsEngine::isElevated()) {
        // Created by WMI, the installer is no child of ours and outlives the application.
        const QString script =
            QStringLiteral("$ErrorActionPreference = 'Stop'; $r = Invoke-CimMethod -ClassName "
                           "Win32_Process -MethodName Create -Arguments @{ CommandLine = '\"") +
            escapedInstaller + QStringLiteral("\" /S' }; exit $r.ReturnValue");
        args = {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                QStringLiteral("-EncodedCommand"), WindowsEngine::encodePowerShell(script)};
    } else {
        args = {QStringLiteral("-NoProfile"), QStringLiteral("-WindowStyle"),
                QStringLiteral("Hidden"), QStringLiteral("-Command"),
                QStringLiteral("Start-Process -FilePath '") + escapedInstaller +
                    QStringLiteral("' -ArgumentList '/S' -Verb RunAs")};
    }
    co_return co_await runTool(ChildSpec{toolPath(QStringLiteral("powershell")), args, {}, {}});
}

} // namespace

QString Updater::downloadDir() const
{
    if (!m_config.downloadDir.isEmpty())
        return m_config.downloadDir;
    return QDir(userTempDir()).filePath(QStringLiteral("TarnelUpdate"));
}

QCoro::Task<QString> Updater::download(AppUpdate update, Progress onProgress)
{
    const QString folder = downloadDir();
    const QString path = installerPath(folder, update.file);
    // Checked before the folder is made private: that would change a link's target.
    refuseLink(folder);
    makePrivateDir(folder);
    refuseLink(folder);
    refuseLink(path);
    // A new download lets go of the old one (on Windows its name could not be reused).
    m_installer.reset();
    m_installerDigest.clear();
    const QUrl url(m_base + QStringLiteral("/downloads/tarnel/") + QFileInfo(path).fileName());
    co_await _downloadTo(path, url, update.size, std::move(onProgress));

    // Held before it is hashed, and hashed through the handle: what was checked is what the
    // handle holds.
    auto held = std::make_shared<const HeldFile>(path);
    if (held->sha256() != update.sha256) {
        held.reset();
        QFile::remove(path);
        throw damaged();
    }
    m_installer = std::move(held);
    m_installerDigest = update.sha256;
    co_return path;
}

QCoro::Task<QString> Updater::_downloadTo(QString path, QUrl url, qint64 size, Progress onProgress)
{
    const UpdaterTimings t = m_config.timings;
    // Declared before the file: on every way out the file is closed first, then the client.
    const auto client = _client(t.downloadConnect);
    QNetworkReply *reply = co_await client->get(url, t.downloadConnect, t.stall, kReadBufferBytes);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        throw UpdateException(
            QStringLiteral("Сервер не отдал файл обновления: код %1.").arg(status));
    // Announced larger: refused before a byte is written.
    if (announcedLength(*reply) > size)
        throw UpdateException(QStringLiteral("Файл обновления больше ожидаемого."));

    // Created anew, never opened through a link that appeared since the check.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        diskError(QStringLiteral("cannot write"), file);
    qint64 total = 0;
    for (;;) {
        if (reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(kPieceBytes);
            total += piece.size();
            if (total > size)
                throw UpdateException(QStringLiteral("Файл обновления больше ожидаемого."));
            if (file.write(piece) != piece.size())
                diskError(QStringLiteral("cannot write"), file);
            if (onProgress)
                onProgress(double(total) / double(size));
            continue;
        }
        if (reply->isFinished())
            break;
        FirstOf more(t.stall);
        more.on(reply, &QNetworkReply::readyRead, 0).on(reply, &QNetworkReply::finished, 0);
        if (co_await more == FirstOf::Timeout)
            throw UpdateTransferError::timedOut(QStringLiteral("загрузка остановилась: нет данных"),
                                                t.stall);
    }
    if (reply->error() != QNetworkReply::NoError)
        throw UpdateTransferError(reply->errorString());
    if (!file.flush())
        diskError(QStringLiteral("cannot write"), file);
    file.close();
    co_return path;
}

QCoro::Task<> Updater::install(QString installer)
{
    const QString absolute = QFileInfo(installer).absoluteFilePath();
    // Keeps the handle open until the launcher is done, even if a download starts meanwhile.
    const std::shared_ptr<const HeldFile> held = m_installer;
    if (held && QFileInfo(held->path()).absoluteFilePath() == absolute &&
        (!held->stillAt() || held->sha256() != m_installerDigest))
        throw damaged();
    const QString escaped =
        WindowsEngine::escapeForSingleQuotes(QDir::toNativeSeparators(absolute));
    int code = -1;
    try {
        code = co_await runLauncher(escaped);
    } catch (const std::exception &) {
        // No launcher to start (or no system folder to find it in): nothing was launched.
        code = -1;
    }
    if (code != 0)
        throw launchRefused();
}

} // namespace tarnel
