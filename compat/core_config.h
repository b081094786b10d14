// What the stand-in core (v2ray 4.34) needs changed in the client's run configuration.
#pragma once

#include <nlohmann/json.hpp>

namespace tarnel::compat {

// Removes what v2ray 4.34 rejects and a browsers-only configuration holds: "quic" in the
// sniffing "destOverride" of every inbound. Everything else stays as it is, in its order.
void adaptForV2ray(nlohmann::ordered_json &config);

} // namespace tarnel::compat
