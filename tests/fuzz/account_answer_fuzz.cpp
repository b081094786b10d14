// An answer of the service's account requests: the Content-Type on the first line, the body
// after it (see splitFirstLine). Reading it may raise JsonFormatError only (the client then
// asks the next mirror); from the answer the client takes the "error" text of a failure
// status and the token in the "subscription_url" of a login.
#include "core/subscription.h"
#include "core/subscription_text.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tarnel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto input = fuzz::splitFirstLine(fuzz::bytesOf(data, size));
    Json answer;
    try {
        answer = accountAnswer(input.header, input.body);
    } catch (const JsonFormatError &) {
        return 0;
    }
    fuzz::require(answer.is_object(), "the answer is an object");
    for (const char *name : {"error", "subscription_url"}) {
        const auto member = answer.find(name);
        if (member == answer.end() || member->is_null())
            continue;
        const QString text = subtext::textForm(*member);
        if (std::string_view(name) == "subscription_url")
            (void)parseSubscriptionKey(text);
    }
    return 0;
}
