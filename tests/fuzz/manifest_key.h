// The update key of the manifest targets: a pair made from a fixed seed, so that the envelopes
// of the seed corpus carry valid signatures and the payload target can sign what it is given.
#pragma once

#include "core/updater.h"

#include <QByteArray>
#include <QString>

#include <sodium.h>

#include <array>

namespace tarnel::fuzz {

class ManifestKey {
  public:
    static const ManifestKey &instance()
    {
        static const ManifestKey key;
        return key;
    }

    QString publicKey() const
    {
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(m_public.data()), qsizetype(m_public.size()))
                .toBase64());
    }

    QByteArray signature(const QByteArray &message) const
    {
        QByteArray sig(crypto_sign_BYTES, Qt::Uninitialized);
        crypto_sign_detached(reinterpret_cast<unsigned char *>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(message.constData()),
                             size_t(message.size()), m_secret.data());
        return sig;
    }

  private:
    ManifestKey()
    {
        ensureSodium();
        std::array<unsigned char, crypto_sign_SEEDBYTES> seed;
        seed.fill(0x01);
        crypto_sign_seed_keypair(m_public.data(), m_secret.data(), seed.data());
    }

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> m_public{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> m_secret{};
};

// What the client may accept as an offer: a bare installer name and a newer version.
inline void checkOffer(const std::optional<AppUpdate> &update)
{
    if (!update)
        return;
    const QString &file = update->file;
    require(!file.isEmpty() && file != u"." && file != u".." && !file.contains(u'/') &&
                !file.contains(u'\\'),
            "the installer name never leads out of the download folder");
    require(isNewerVersion(update->version, appVersion()), "an offer is newer than this version");
}

} // namespace tarnel::fuzz
