#include "demo/update_key.h"

#include <QFile>

#include <stdexcept>

namespace tarnel::demo {

namespace {
// PKCS #8 of an Ed25519 key: version 0, algorithm 1.3.101.112, then the seed as an octet string.
const QByteArray kDerPrefix = QByteArray::fromHex("302e020100300506032b657004220420");
constexpr qsizetype kSeedBytes = 32;
} // namespace

QByteArray readEd25519Seed(const QString &pemFile)
{
    QFile file(pemFile);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the update key " + pemFile.toStdString() + ": " +
                                 file.errorString().toStdString());
    QByteArray base64;
    bool inside = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line == "-----BEGIN PRIVATE KEY-----")
            inside = true;
        else if (line == "-----END PRIVATE KEY-----")
            break;
        else if (inside)
            base64 += line;
    }
    const auto der =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!der || der.decoded.size() != kDerPrefix.size() + kSeedBytes ||
        !der.decoded.startsWith(kDerPrefix))
        throw std::runtime_error(pemFile.toStdString() + " holds no Ed25519 private key");
    return der.decoded.mid(kDerPrefix.size());
}

} // namespace tarnel::demo
