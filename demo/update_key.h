// The demo's update key as the build makes it: an Ed25519 private key in PEM (PKCS #8), as
// `openssl genpkey -algorithm ed25519` writes it.
#pragma once

#include <QByteArray>
#include <QString>

namespace tarnel::demo {

// The key's 32-byte seed. Throws std::runtime_error for a file that is missing or holds
// anything else.
QByteArray readEd25519Seed(const QString &pemFile);

} // namespace tarnel::demo
