/*
 * Starts a v2ray process as a vmess server for tests and builds the matching client-side JSON. The
 * constructor picks a port and a user id, writes a configuration with one vmess inbound and one
 * freedom outbound into a temporary folder, and starts v2ray on it. waitListening then polls until
 * the port takes connections, and stop or the destructor kills the process. nodeConfig, vmessNode
 * and browsersOnlyRunConfig only build JSON and start nothing.
 */
#include "loopback/v2ray_node.h"

#include "loopback/fixture_server.h"

#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QUuid>

#include <sys/prctl.h>

#include <csignal>

#include <stdexcept>

namespace tarnel::loopback {

using nlohmann::ordered_json;

bool V2rayNodeServer::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("v2ray")).isEmpty();
}

V2rayNodeServer::V2rayNodeServer(const QString &sendThrough)
    : m_port(closedPort()), m_uuid(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    ordered_json direct = {{"tag", "direct"}, {"protocol", "freedom"}};
    if (!sendThrough.isEmpty())
        direct["sendThrough"] = sendThrough.toStdString();
    const ordered_json config = {
        {"log", {{"loglevel", "warning"}, {"access", "none"}}},
        {"inbounds",
         {{{"tag", "vmess-in"},
           {"listen", "127.0.0.1"},
           {"port", m_port},
           {"protocol", "vmess"},
           {"settings", {{"clients", {{{"id", m_uuid.toStdString()}, {"alterId", 0}}}}}}}}},
        {"outbounds", ordered_json::array({direct})}};
    const QString path = m_dir.filePath(QStringLiteral("node.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QByteArray::fromStdString(config.dump())) < 0)
        throw std::runtime_error("cannot write the node server's configuration");
    file.close();
    // Its output goes nowhere: an inherited stream would keep the test runner waiting on a
    // server that outlived a crashed test, and so would the server itself without the signal.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.setStandardInputFile(QProcess::nullDevice());
    // This runs in the child before v2ray is executed. The kernel then sends it SIGKILL when the
    // thread that started it ends, even when the test process crashes and no destructor runs.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(QStringLiteral("v2ray"), {QStringLiteral("-config"), path});
    // Started only means the program launched; v2ray may not be listening yet, which is why
    // waitListening exists.
    if (!m_process.waitForStarted(5000))
        throw std::runtime_error("cannot start v2ray as the node server");
}

V2rayNodeServer::~V2rayNodeServer()
{
    stop();
}

bool V2rayNodeServer::waitListening(Millis limit)
{
    // Each probe opens a fresh socket and waits at most 200 ms for it to connect. The socket goes
    // away when the lambda returns.
    return waitUntil(
        [this] {
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            return socket.waitForConnected(200);
        },
        limit);
}

void V2rayNodeServer::stop()
{
    // A process that has already exited is left alone, so stop may run again from the destructor.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

ordered_json V2rayNodeServer::nodeConfig(const QString &remark) const
{
    return vmessNode(remark, m_port, m_uuid);
}

ordered_json vmessNode(const QString &remark, quint16 port, QString uuid)
{
    if (uuid.isEmpty())
        uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return {{"remarks", remark.toStdString()},
            {"outbounds",
             {{{"tag", "proxy"},
               {"protocol", "vmess"},
               {"settings",
                {{"vnext",
                  {{{"address", "127.0.0.1"},
                    {"port", port},
                    {"users",
                     {{{"id", uuid.toStdString()}, {"alterId", 0}, {"security", "auto"}}}}}}}}}}}}};
}

ordered_json browsersOnlyRunConfig(const ordered_json &node, quint16 httpPort, quint16 socksPort)
{
    const ordered_json sniffing = {
        {"enabled", true}, {"destOverride", {"http", "tls", "quic"}}, {"routeOnly", true}};
    ordered_json config = node;
    config.erase("remarks");
    config["log"] = {{"loglevel", "warning"}, {"access", "none"}};
    config["inbounds"] = {{{"tag", "http"},
                           {"listen", "127.0.0.1"},
                           {"port", httpPort},
                           {"protocol", "http"},
                           {"sniffing", sniffing}},
                          {{"tag", "socks"},
                           {"listen", "127.0.0.1"},
                           {"port", socksPort},
                           {"protocol", "socks"},
                           {"settings", {{"udp", true}, {"auth", "noauth"}}},
                           {"sniffing", sniffing}}};
    return config;
}

} // namespace tarnel::loopback
