#include "demo/nodes.h"

#include "core/subscription.h"

#include <stdexcept>

namespace tarnel::demo {

namespace {
struct Plan {
    const char *remark;
    const char *note;
    const char *source; // nullptr: the node that never answers
};

// Listed first, the silent node is tried first by the automatic order (its port accepts
// connections, so it is measured as answering) and the client moves on to the next node;
// Finland comes last and the street node only when the user allows street nodes.
const Plan kPlan[] = {
    {"🇵🇱 Варшава", "never answers", nullptr}, {"🇩🇪 Франкфурт", "", "127.0.0.2"},
    {"🇳🇱 Амстердам", "", "127.0.0.3"},        {"🇷🇺 Москва, улица", "street node", "127.0.0.4"},
    {"🇫🇮 Хельсинки", "", "127.0.0.5"},
};
} // namespace

DemoNodes::DemoNodes()
{
    for (const Plan &plan : kPlan) {
        Node node{QString::fromUtf8(plan.remark),
                  QString::fromUtf8(plan.note),
                  QString::fromLatin1(plan.source),
                  {}};
        if (node.source.isEmpty()) {
            node.config = loopback::vmessNode(node.remark, m_silent.port());
        } else {
            auto server = std::make_unique<loopback::V2rayNodeServer>(node.source);
            if (!server->waitListening())
                throw std::runtime_error("the node server of " + node.remark.toStdString() +
                                         " does not listen");
            node.config = server->nodeConfig(node.remark);
            m_servers.push_back(std::move(server));
        }
        m_nodes.append(std::move(node));
    }
}

nlohmann::ordered_json DemoNodes::subscription() const
{
    nlohmann::ordered_json body = nlohmann::ordered_json::array();
    for (const Node &node : m_nodes)
        body.push_back(node.config);
    return body;
}

QString DemoNodes::titleFor(const QHostAddress &peer) const
{
    for (const Node &node : m_nodes)
        if (!node.source.isEmpty() && QHostAddress(node.source).isEqual(peer))
            return cleanNodeTitle(node.remark);
    return {};
}

QStringList DemoNodes::describe() const
{
    QStringList out;
    for (const Node &node : m_nodes)
        out << (node.note.isEmpty() ? node.remark : node.remark + " (" + node.note + ")");
    return out;
}

} // namespace tarnel::demo
