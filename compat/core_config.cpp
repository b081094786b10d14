/*
 * Strips the string "quic" from each inbound's sniffing destOverride array in place. Any level
 * that is missing or of the wrong type is skipped without error: a non-object config, no inbounds
 * array, a non-object inbound or sniffing, or a non-array destOverride. Non-string entries are
 * kept.
 */
#include "compat/core_config.h"

namespace tarnel::compat {

void adaptForV2ray(nlohmann::ordered_json &config)
{
    if (!config.is_object())
        return;
    const auto inbounds = config.find("inbounds");
    if (inbounds == config.end() || !inbounds->is_array())
        return;
    for (auto &inbound : *inbounds) {
        if (!inbound.is_object())
            continue;
        const auto sniffing = inbound.find("sniffing");
        if (sniffing == inbound.end() || !sniffing->is_object())
            continue;
        const auto destOverride = sniffing->find("destOverride");
        if (destOverride == sniffing->end() || !destOverride->is_array())
            continue;
        auto &list = *destOverride;
        // erase returns the element after the removed one, so the iterator moves on only when
        // nothing was removed; ["http","quic","quic"] becomes ["http"].
        for (auto it = list.begin(); it != list.end();)
            it = (it->is_string() && it->get<std::string>() == "quic") ? list.erase(it) : it + 1;
    }
}

} // namespace tarnel::compat
