// The self-updater: a signed manifest on the service's mirrors names the installer, which is
// downloaded with size and digest checks and started silently through PowerShell.
#pragma once

#include "core/async.h"
#include "core/held_file.h"
#include "core/http.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarnel {

// An update the manifest offers. Immutable once parsed.
struct AppUpdate {
    QString version;
    QString file;   // a bare file name, never a path
    QString sha256; // lower-case hexadecimal
    qint64 size = 0;
    QStringList notes;

    bool operator==(const AppUpdate &) const = default;
};

// An updater failure whose message is the final text for the user.
class UpdateException : public std::runtime_error {
  public:
    explicit UpdateException(const QString &message);
    QString message() const { return m_message; }

  private:
    QString m_message;
};

// Any other failure of an exchange with a mirror (status, time-out, connection, encoding).
class UpdateTransferError : public std::runtime_error {
  public:
    explicit UpdateTransferError(const QString &text);
    // "<what> за <limit>", for a step that ran out of time.
    static UpdateTransferError timedOut(const QString &what, Millis limit);
};

// True when `remote` is newer than `local`: the first three dotted components compared as
// numbers of any length, a missing or non-numeric component counting as 0.
bool isNewerVersion(const QString &remote, const QString &local);

// The running program's own version.
QString appVersion();

// Checks the signed envelope with the Base64 Ed25519 `publicKey` and reads the Windows entry.
// nullopt when it offers nothing newer than `localVersion`. Throws UpdateException for a damaged
// envelope or a bad signature, and other errors for JSON, Base64 and member types.
std::optional<AppUpdate> parseVersionFile(const QString &text, const QString &publicKey,
                                          const QString &localVersion);

// The last component of a name, "/" and "\" both counting as separators.
QString lastPathComponent(const QString &name);

// UTF-8 decoding that refuses malformed input instead of replacing it.
QString decodeUtf8Strictly(const QByteArray &bytes);

// Makes libsodium usable; safe to call many times.
void ensureSodium();

// The specified limits; tests shorten them.
struct UpdaterTimings {
    Millis connect = 8s; // a manifest request's connection attempt
    Millis open = 10s;   // the manifest request made and sent
    Millis head = 12s;   // the manifest's response head
    Millis body = 15s;   // the manifest's whole body
    Millis downloadConnect = 15s;
    Millis stall = 30s; // an installer transfer without a single byte
};

struct UpdaterConfig {
    QString publicKey;   // Base64 Ed25519 key; empty: the build's update key
    QStringList bases;   // empty: the build's account bases
    QString appVersion;  // empty: the build's version
    QString downloadDir; // empty: the user's temporary folder + "TarnelUpdate"
    UpdaterTimings timings;
    QList<QSslCertificate> trustedCa; // extra authorities (tests serve HTTPS with their own)
};

// One request's own HTTP client. Its connection attempts give up after `connectLimit`;
// closing it (or destroying it) aborts whatever exchange is still open.
class UpdateClient {
  public:
    UpdateClient(Millis connectLimit, const QList<QSslCertificate> &trustedCa);
    ~UpdateClient();
    UpdateClient(const UpdateClient &) = delete;
    UpdateClient &operator=(const UpdateClient &) = delete;

    // Sends a GET and waits for the response head: the request must be out within
    // `openLimit` (and the connection within the client's limit), the head must follow within
    // `headLimit`. Throws UpdateTransferError for a time-out or a failure without an answer.
    // The reply stays owned by the client.
    // A non-zero `readBufferBytes` bounds what the reply holds ahead of the reader.
    QCoro::Task<QNetworkReply *> get(QUrl url, Millis openLimit, Millis headLimit,
                                     qint64 readBufferBytes = 0);
    void close();

  private:
    std::unique_ptr<HttpClient> m_http;
    LaterPtr<QNetworkReply> m_reply;
    Millis m_connectLimit;
};

class Updater {
  public:
    using Progress = std::function<void(double)>;
    // The most a manifest may hold; a mirror that sends more has failed.
    static constexpr qint64 kManifestBodyLimit = 64 * 1024;

    explicit Updater(UpdaterConfig config = {});

    // The base that served the last manifest read; the installer comes from there.
    QString base() const { return m_base; }
    QString downloadDir() const;

    QCoro::Task<std::optional<AppUpdate>> check();
    // Returns the installer file, held open from its digest check on (see HeldFile) until the
    // next download or the updater's end. A download folder or file that is a link or reparse
    // point is refused. Throws UpdateException, or the transfer's or disk's errors.
    QCoro::Task<QString> download(AppUpdate update, Progress onProgress);
    // Returns once the launcher exited with 0; throws UpdateException otherwise, a launcher
    // that cannot be started included. The installer this updater downloaded is launched only
    // while its name still leads to the checked file with the checked content.
    QCoro::Task<> install(QString installer);

  private:
    QCoro::Task<QString> _getText(QUrl url);
    std::unique_ptr<UpdateClient> _client(Millis connectLimit) const;
    QCoro::Task<QString> _downloadTo(QString path, QUrl url, qint64 size, Progress onProgress);

    UpdaterConfig m_config;
    QString m_base;
    std::shared_ptr<const HeldFile> m_installer; // the last download, checked
    QString m_installerDigest;
};

} // namespace tarnel
