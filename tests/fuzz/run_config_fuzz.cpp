// A node's configuration (JSON text, as the subscription delivers it) into the run
// configuration, in both modes: in whole-computer mode with every server host resolved, as
// the engine does before it builds. The build may raise RunConfigException only, and its
// result must serialise for the run file.
#include "core/run_config.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tarnel;
using Json = nlohmann::ordered_json;

namespace {

void build(const Json &node, ConnectMode mode, std::optional<int> httpPort,
           std::optional<int> socksPort, const ResolvedHosts &resolved)
{
    try {
        const Json config =
            buildRunConfig(node, mode, httpPort, socksPort, resolved, "Tarnel-1234");
        fuzz::require(config.is_object(), "a run configuration is an object");
        (void)config.dump();
    } catch (const RunConfigException &) {
        // The engine reports it as a failed start of this node.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Json node = Json::parse(reinterpret_cast<const char *>(data),
                                  reinterpret_cast<const char *>(data) + size, nullptr, false);
    if (node.is_discarded())
        return 0;

    ResolvedHosts resolved;
    int n = 0;
    for (const std::string &host : serverHosts(node))
        resolved[host] = "10.0.0." + std::to_string(++n % 256);
    build(node, ConnectMode::tun, std::nullopt, std::nullopt, resolved);
    build(node, ConnectMode::systemProxy, 10809, 10808, {});
    return 0;
}
