// Pasted text into a subscription token. The parse never raises; a token is never empty, and
// a token made of the key alphabet passes a second run unchanged (the e-mail login runs the
// service's link through the parse twice).
#include "core/subscription.h"
#include "tests/fuzz/fuzz_support.h"

#include <QRegularExpression>

using namespace tarnel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QRegularExpression keyAlphabet(QStringLiteral("\\A[A-Za-z0-9_\\-]{8,}\\z"));
    const auto token = parseSubscriptionKey(QString::fromUtf8(fuzz::bytesOf(data, size)));
    if (!token)
        return 0;
    fuzz::require(!token->isEmpty(), "a token is not empty");
    if (keyAlphabet.match(*token).hasMatch())
        fuzz::require(parseSubscriptionKey(*token) == token, "a bare key parses to itself");
    return 0;
}
