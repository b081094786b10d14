// tarnelctl subcommands of the engine's pure helpers.
#include "core/windows_engine.h"
#include "tools/ctl.h"

#include <stdexcept>

namespace tarnel::ctl {

namespace {
const Subcommand encodePs("encode-ps", "encode-ps TEXT", [](const QStringList &args) {
    // TEXT is taken as is, even when it begins with dashes.
    if (args.size() != 1)
        throw std::invalid_argument("encode-ps takes one TEXT");
    out(WindowsEngine::encodePowerShell(args[0]).toUtf8() + "\n");
    return 0;
});

const Subcommand autostartScript(
    "autostart-script", "autostart-script --enable|--disable EXE", [](const QStringList &args) {
        const ParsedArgs parsed =
            parseArgs(args, {QStringLiteral("--enable"), QStringLiteral("--disable")}, {});
        const bool enable = parsed.has(QStringLiteral("--enable"));
        if (enable == parsed.has(QStringLiteral("--disable")) || parsed.positional.size() != 1)
            throw std::invalid_argument("give exactly one of --enable, --disable and one EXE");
        out(WindowsEngine::autostartScript(enable, parsed.positional[0]).toUtf8() + "\n");
        return 0;
    });
} // namespace

} // namespace tarnel::ctl
