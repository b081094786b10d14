// The demo's nodes: v2ray node servers on 127.0.0.1 that carry traffic (three home nodes, one
// street node), one server that accepts connections and never answers, and the subscription
// that lists them. Each working node sends its traffic from an address of its own, so that
// the demo's site can tell which node a page went through.
#pragma once

#include "loopback/fixture_server.h"
#include "loopback/v2ray_node.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace tarnel::demo {

class DemoNodes {
  public:
    // Starts every node server and waits until each listens; throws when one does not.
    DemoNodes();
    DemoNodes(const DemoNodes &) = delete;
    DemoNodes &operator=(const DemoNodes &) = delete;

    // The subscription body: the nodes' configurations as a JSON array, in the service's order.
    nlohmann::ordered_json subscription() const;
    // The title of the node whose traffic comes from `peer`; empty when none does.
    QString titleFor(const QHostAddress &peer) const;
    // One text per node, for the console.
    QStringList describe() const;

  private:
    struct Node {
        QString remark;
        QString note;   // what the console says about it, or empty
        QString source; // where its traffic comes from; empty for the silent one
        nlohmann::ordered_json config;
    };

    loopback::SilentListener m_silent;
    std::vector<std::unique_ptr<loopback::V2rayNodeServer>> m_servers;
    QList<Node> m_nodes;
};

} // namespace tarnel::demo
