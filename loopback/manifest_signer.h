// A publisher for tests: an Ed25519 key pair made at test time and envelopes signed with it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tarnel::loopback {

class ManifestSigner {
  public:
    // A fresh key pair.
    ManifestSigner();
    // The key pair of a 32-byte Ed25519 seed (the private key as RFC 8032 writes it).
    static ManifestSigner fromSeed(const QByteArray &seed);

    QString publicKey() const; // Base64, as the updater takes it
    QString secretKey() const; // Base64 of the 64-byte secret key

    QByteArray signature(const QByteArray &message) const;
    // {"payload": <payload as a JSON string>, "sig": <Base64 signature over payload>}
    QByteArray envelope(const QByteArray &payload) const;
    // An envelope carrying `payload` with the signature of `signedBytes` instead.
    QByteArray envelope(const QByteArray &payload, const QByteArray &signedBytes) const;

  private:
    QByteArray m_public;
    QByteArray m_secret;
};

// A payload whose "windows" entry offers `version` of `file` with the given digest and size.
QByteArray windowsPayload(const QString &version, const QString &file, const QByteArray &sha256,
                          qint64 size,
                          const QStringList &notes = {QStringLiteral("Быстрее подключение"),
                                                      QStringLiteral("Исправлен трей")});

// Lower-case hexadecimal SHA-256 of `data`.
QByteArray sha256Hex(const QByteArray &data);

} // namespace tarnel::loopback
