// Enumerations shared by the application state, the engine and the screens.
#pragma once

#include <QString>

namespace tarnel {

enum class LinkState { off, connecting, on, failed };

// How traffic is routed: the core as local proxies plus the user's proxy setting
// (browsers only), or a virtual adapter for the whole computer. androidTun is never offered.
enum class ConnectMode { systemProxy, tun, androidTun };

// The preferences' text for a mode: "tun" for tun, "proxy" for every other mode.
inline QString connectModeText(ConnectMode mode)
{
    return mode == ConnectMode::tun ? QStringLiteral("tun") : QStringLiteral("proxy");
}

} // namespace tarnel
