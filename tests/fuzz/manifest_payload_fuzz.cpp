// The signed payload of the update manifest: the input is signed with the fixed-seed key of
// manifest_key.h and carried in an envelope, so that every input reaches the payload's parse.
#include "core/updater.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/manifest_key.h"

#include <nlohmann/json.hpp>

using namespace tarnel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray payload = fuzz::bytesOf(data, size);
    try {
        decodeUtf8Strictly(payload); // an envelope carries text only
    } catch (const std::exception &) {
        return 0;
    }
    const auto &key = fuzz::ManifestKey::instance();
    const nlohmann::ordered_json envelope = {
        {"payload", payload.toStdString()},
        {"sig", key.signature(payload).toBase64().toStdString()}};
    const QString text = QString::fromStdString(envelope.dump());
    try {
        fuzz::checkOffer(parseVersionFile(text, key.publicKey(), appVersion()));
    } catch (const UpdateException &) {
        fuzz::fail("a signed envelope is refused");
    } catch (const std::exception &) {
        // Updater::check takes these as a failed mirror.
    }
    return 0;
}
