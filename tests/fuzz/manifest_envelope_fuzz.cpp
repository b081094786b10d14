// The update manifest as a mirror serves it (strict UTF-8, then the envelope with its
// signature), checked with the fixed-seed key of manifest_key.h. Every failure is an
// exception that the update check catches; an offer it accepts names a bare installer file.
#include "core/updater.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/manifest_key.h"

using namespace tarnel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString publicKey = fuzz::ManifestKey::instance().publicKey();
    try {
        const QString text = decodeUtf8Strictly(fuzz::bytesOf(data, size));
        fuzz::checkOffer(parseVersionFile(text, publicKey, appVersion()));
    } catch (const std::exception &) {
        // Updater::check takes every std::exception as a failed mirror or a refusal.
    }
    return 0;
}
