/*
 * Makes Ed25519 key pairs with libsodium and signs test manifests with them. A signer holds the
 * 32-byte public key and the 64-byte secret key as raw bytes: the constructor draws a random pair,
 * and fromSeed replaces it with the pair of a given seed. envelope wraps a payload and the
 * detached signature of some bytes into a two-field JSON object. The free helpers build a
 * "windows" payload and the hex digest it names.
 */
#include "loopback/manifest_signer.h"

#include "core/updater.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <stdexcept>

namespace tarnel::loopback {

ManifestSigner::ManifestSigner()
    : m_public(crypto_sign_PUBLICKEYBYTES, '\0'), m_secret(crypto_sign_SECRETKEYBYTES, '\0')
{
    ensureSodium();
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(m_public.data()),
                        reinterpret_cast<unsigned char *>(m_secret.data()));
}

ManifestSigner ManifestSigner::fromSeed(const QByteArray &seed)
{
    // The size is checked before any libsodium call, so a 31- or 33-byte seed throws and no signer
    // is made.
    if (seed.size() != crypto_sign_SEEDBYTES)
        throw std::invalid_argument("an Ed25519 seed has 32 bytes");
    ensureSodium();
    // The default constructor first draws a random pair, and the seeded pair then overwrites it in
    // place.
    ManifestSigner signer;
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(signer.m_public.data()),
                             reinterpret_cast<unsigned char *>(signer.m_secret.data()),
                             reinterpret_cast<const unsigned char *>(seed.constData()));
    return signer;
}

QString ManifestSigner::publicKey() const
{
    return QString::fromLatin1(m_public.toBase64());
}

QString ManifestSigner::secretKey() const
{
    return QString::fromLatin1(m_secret.toBase64());
}

QByteArray ManifestSigner::signature(const QByteArray &message) const
{
    QByteArray sig(crypto_sign_BYTES, '\0');
    // The secret key already carries the public key, so signing needs nothing else. The length
    // out-parameter is skipped because a detached signature is always crypto_sign_BYTES long.
    crypto_sign_detached(reinterpret_cast<unsigned char *>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()),
                         size_t(message.size()),
                         reinterpret_cast<const unsigned char *>(m_secret.constData()));
    return sig;
}

QByteArray ManifestSigner::envelope(const QByteArray &payload) const
{
    return envelope(payload, payload);
}

QByteArray ManifestSigner::envelope(const QByteArray &payload, const QByteArray &signedBytes) const
{
    // The payload goes in as a JSON string rather than a nested object, so the signed bytes come
    // back exactly. ordered_json keeps "payload" before "sig", and nlohmann's dump throws when the
    // payload is not valid UTF-8.
    const nlohmann::ordered_json env = {{"payload", payload.toStdString()},
                                        {"sig", signature(signedBytes).toBase64().toStdString()}};
    return QByteArray::fromStdString(env.dump());
}

QByteArray windowsPayload(const QString &version, const QString &file, const QByteArray &sha256,
                          qint64 size, const QStringList &notes)
{
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    for (const QString &line : notes)
        lines.push_back(line.toStdString());
    const nlohmann::ordered_json payload = {{"windows",
                                             {{"version", version.toStdString()},
                                              {"file", file.toStdString()},
                                              {"sha256", sha256.toStdString()},
                                              {"size", size},
                                              {"notes", lines}}}};
    return QByteArray::fromStdString(payload.dump(2));
}

QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

} // namespace tarnel::loopback
