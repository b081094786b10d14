// The platform-neutral face of the core supervisor, and the connectivity check it uses.
#pragma once

#include "core/async.h"
#include "core/types.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace tarnel {

class VpnEngine {
  public:
    virtual ~VpnEngine();

    // Run when the core exits without being asked to; installed by the application state.
    std::function<void()> onExit;

    // None when `mode` can be used, else the message to show. May end the application.
    virtual QCoro::Task<std::optional<QString>> prepare(ConnectMode mode) = 0;
    virtual QCoro::Task<> start(ConnectMode mode, nlohmann::ordered_json nodeConfig) = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<bool> checkInternet() = 0;
    virtual QCoro::Task<std::optional<QString>> pingSource() = 0;
};

// Where and how the connectivity check asks.
struct ProbeSettings {
    QStringList urls;                 // tried in this order; each must answer 204
    Millis openLimit = 5s;            // connect and send the request (through the proxy, if any)
    Millis responseLimit = 6s;        // from the request sent to the whole response read
    QList<QSslCertificate> trustedCa; // extra authorities, for tests with their own CA
};

// True when one of the probe addresses answers exactly 204, asked through the HTTP proxy
// "host:port" when `proxy` is given, directly otherwise. Never throws for a failed probe.
QCoro::Task<bool> checkConnection(std::optional<QString> proxy, ProbeSettings settings);

} // namespace tarnel
