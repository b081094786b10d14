// Update subcommands: the client's side (version comparison, manifest check) and the
// publisher's side (key pair, signed manifest), so that everyone uses the same tool.
#include "core/updater.h"
#include "tools/ctl.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <stdexcept>

namespace tarnel::ctl {

namespace {

using Json = nlohmann::ordered_json;

// Standard Base64 of the raw bytes.
QByteArray base64(const unsigned char *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).toBase64();
}

// Exits with 0 when VERSION is newer than this build's appVersion() and 1 otherwise, so a shell
// can test the result directly.
int newer(const QStringList &args)
{
    const ParsedArgs parsed = parseArgs(args, {}, {});
    if (parsed.positional.size() != 1)
        throw std::invalid_argument("usage: newer VERSION");
    return isNewerVersion(parsed.positional[0], appVersion()) ? 0 : 1;
}

// Exit codes: 4 when parseVersionFile throws UpdateException, with its message on stderr; 0 with
// "none" when no update is offered; 0 with one JSON line describing the offer otherwise.
int manifest(const QStringList &args)
{
    const ParsedArgs parsed = parseArgs(args, {}, {QStringLiteral("--key")});
    const auto key = parsed.value(QStringLiteral("--key"));
    if (!key || parsed.positional.size() > 1)
        throw std::invalid_argument("usage: manifest --key KEY [FILE]");
    const QString text = decodeUtf8Strictly(readInput(parsed.positional.value(0)));
    std::optional<AppUpdate> update;
    try {
        update = parseVersionFile(text, *key, appVersion());
    } catch (const UpdateException &e) {
        err(e.message().toUtf8() + "\n");
        return 4;
    }
    if (!update) {
        out("none\n");
        return 0;
    }
    Json notes = Json::array();
    for (const QString &line : update->notes)
        notes.push_back(line.toStdString());
    const Json offer = {{"version", update->version.toStdString()},
                        {"file", update->file.toStdString()},
                        {"sha256", update->sha256.toStdString()},
                        {"size", update->size},
                        {"notes", notes}};
    out(QByteArray::fromStdString(offer.dump()) + "\n");
    return 0;
}

// Prints the public and secret keys in Base64, then zeroes the secret key buffer.
int keygen(const QStringList &args)
{
    if (!parseArgs(args, {}, {}).positional.isEmpty())
        throw std::invalid_argument("usage: keygen");
    // libsodium must be initialised before its functions are used.
    ensureSodium();
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    out("public " + base64(publicKey, sizeof publicKey) + "\nsecret " +
        base64(secretKey, sizeof secretKey) + "\n");
    sodium_memzero(secretKey, sizeof secretKey);
    return 0;
}

// The secret key must decode as strict Base64 to exactly crypto_sign_SECRETKEYBYTES bytes, or the
// command fails before reading any input.
int signManifest(const QStringList &args)
{
    const ParsedArgs parsed = parseArgs(args, {}, {QStringLiteral("--secret-key")});
    const auto key = parsed.value(QStringLiteral("--secret-key"));
    if (!key || parsed.positional.size() > 1)
        throw std::invalid_argument("usage: sign-manifest --secret-key KEY [FILE]");
    ensureSodium();
    const auto secret =
        QByteArray::fromBase64Encoding(key->toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!secret || secret.decoded.size() != crypto_sign_SECRETKEYBYTES)
        throw std::runtime_error("the secret key must be Base64 of 64 bytes");
    const QByteArray payload = readInput(parsed.positional.value(0));
    // Refuses what is not UTF-8: the payload must travel as a JSON string unchanged.
    decodeUtf8Strictly(payload);

    unsigned char sig[crypto_sign_BYTES];
    // A detached signature over the exact payload bytes; the envelope carries the payload as a
    // JSON string next to the Base64 signature.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(payload.constData()),
                         size_t(payload.size()),
                         reinterpret_cast<const unsigned char *>(secret.decoded.constData()));
    const Json envelope = {{"payload", payload.toStdString()},
                           {"sig", base64(sig, sizeof sig).toStdString()}};
    out(QByteArray::fromStdString(envelope.dump()) + "\n");
    return 0;
}

// Each object registers a subcommand by name, with its usage line and handler.
const Subcommand kNewer("newer", "newer VERSION", newer);
const Subcommand kManifest("manifest", "manifest --key KEY [FILE]", manifest);
const Subcommand kKeygen("keygen", "keygen", keygen);
const Subcommand kSignManifest("sign-manifest", "sign-manifest --secret-key KEY [FILE]",
                               signManifest);

} // namespace

} // namespace tarnel::ctl
