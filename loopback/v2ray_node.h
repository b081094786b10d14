// A real "VPN server" for tests of the stand-in core: Debian's v2ray with a vmess inbound on a
// free loopback port and a freedom outbound, plus the node configuration a subscription would
// deliver for it.
#pragma once

#include "core/async.h"

#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace tarnel::loopback {

class V2rayNodeServer {
  public:
    // Whether v2ray is installed (tests that need it skip otherwise).
    static bool available();

    // `sendThrough`: the loopback address its connections come from (127.0.0.N), so that a
    // server behind it can tell the nodes apart; empty: the system's choice.
    explicit V2rayNodeServer(const QString &sendThrough = {});
    ~V2rayNodeServer();
    V2rayNodeServer(const V2rayNodeServer &) = delete;
    V2rayNodeServer &operator=(const V2rayNodeServer &) = delete;

    quint16 port() const { return m_port; }
    // True once the vmess port accepts connections.
    bool waitListening(Millis limit = 10s);
    void stop();

    // {"remarks":..., "outbounds":[{"tag":"proxy","protocol":"vmess",...}]}
    nlohmann::ordered_json nodeConfig(const QString &remark = QStringLiteral("🇩🇪 Франкфурт")) const;

  private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_uuid;
};

// A node configuration as the service sends it: one vmess outbound to 127.0.0.1:`port` for the
// user `uuid` (a fresh one when empty).
nlohmann::ordered_json vmessNode(const QString &remark, quint16 port, QString uuid = {});

// The run configuration of browsers-only mode for `node`: the HTTP and SOCKS inbounds with the
// client's sniffing object (including "quic") in front of the node's outbounds.
nlohmann::ordered_json browsersOnlyRunConfig(const nlohmann::ordered_json &node, quint16 httpPort,
                                             quint16 socksPort);

} // namespace tarnel::loopback
