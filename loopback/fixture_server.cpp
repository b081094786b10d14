#include "loopback/fixture_server.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <stdexcept>

namespace tarnel::loopback {

namespace {

struct TestPki {
    QList<QSslCertificate> ca;
    QSslCertificate cert;
    QSslKey key;
};

void runOpenssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + p.readAll().toStdString());
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

// Made once per test process: a CA and a server certificate for 127.0.0.1 and localhost.
const TestPki &pki()
{
    static const TestPki made = [] {
        QTemporaryDir tmp;
        const QString d = tmp.path();
        QFile ext(d + QStringLiteral("/san.ext"));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
        ext.close();
        runOpenssl(d, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                       "/CN=Tarnel Test CA"});
        runOpenssl(d, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", "srv.key", "-out", "srv.csr", "-subj", "/CN=127.0.0.1"});
        runOpenssl(d, {"x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                       "-CAcreateserial", "-out", "srv.pem", "-days", "2", "-extfile", "san.ext"});
        TestPki p;
        p.ca = QSslCertificate::fromData(readAll(d + QStringLiteral("/ca.pem")), QSsl::Pem);
        p.cert = QSslCertificate(readAll(d + QStringLiteral("/srv.pem")), QSsl::Pem);
        p.key = QSslKey(readAll(d + QStringLiteral("/srv.key")), QSsl::Ec, QSsl::Pem);
        if (p.ca.isEmpty() || p.cert.isNull() || p.key.isNull())
            throw std::runtime_error("test certificates could not be loaded");
        return p;
    }();
    return made;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

FixtureResponse FixtureResponse::text(int status, QByteArray body, QByteArray contentType)
{
    FixtureResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.append({"Content-Type", std::move(contentType)});
    return r;
}

FixtureResponse FixtureResponse::json(int status, QByteArray body)
{
    return text(status, std::move(body), "application/json");
}

std::optional<QByteArray> ReceivedRequest::header(QByteArrayView name) const
{
    for (const auto &[k, v] : headers)
        if (QByteArrayView(k).compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return std::nullopt;
}

// One accepted connection: parses one request, then plays the scripted response.
class FixtureServer::Connection : public QObject {
  public:
    Connection(FixtureServer *owner, QTcpSocket *socket)
        : QObject(owner), m_owner(owner), m_socket(socket)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadable);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        onReadable();
    }

  private:
    void onReadable()
    {
        if (m_done)
            return;
        m_buffer += m_socket->readAll();
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        ReceivedRequest req;
        req.peer = m_socket->peerAddress();
        const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.target = first.value(1);
        req.path = req.target.left(req.target.indexOf('?') < 0 ? req.target.size()
                                                               : req.target.indexOf('?'));
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            req.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        if (m_buffer.size() < headEnd + 4 + length)
            return;
        req.body = m_buffer.mid(headEnd + 4, length);
        m_done = true;
        m_owner->m_requests.append(req);
        play(m_owner->respond(req));
    }

    void play(FixtureResponse r)
    {
        if (r.neverAnswer)
            return;
        if (r.closeWithoutAnswer) {
            m_socket->abort();
            return;
        }
        m_response = std::move(r);
        QTimer::singleShot(m_response.delayBeforeHead, Qt::PreciseTimer, this,
                           &Connection::sendHead);
    }

    void sendHead()
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(m_response.status) + ' ' +
                          reasonPhrase(m_response.status) + "\r\n";
        bool hasLength = false;
        for (const auto &[k, v] : m_response.headers) {
            head += k + ": " + v + "\r\n";
            hasLength |= k.compare("content-length", Qt::CaseInsensitive) == 0;
        }
        if (!hasLength && !m_response.noContentLength)
            head += "Content-Length: " + QByteArray::number(m_response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);
        if (m_response.stallAfterBytes) {
            m_socket->write(m_response.body.left(*m_response.stallAfterBytes));
            return;
        }
        if (m_response.trickleBytes <= 0) {
            m_socket->write(m_response.body);
            finish();
            return;
        }
        auto *timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            m_socket->write(m_response.body.mid(m_sent, m_response.trickleBytes));
            m_sent += m_response.trickleBytes;
            if (m_sent >= m_response.body.size()) {
                timer->stop();
                finish();
            }
        });
        timer->start(m_response.trickleEvery);
    }

    void finish()
    {
        m_socket->flush();
        m_socket->disconnectFromHost();
    }

    FixtureServer *m_owner;
    QTcpSocket *m_socket;
    QByteArray m_buffer;
    bool m_done = false;
    FixtureResponse m_response;
    qsizetype m_sent = 0;
};

FixtureServer::FixtureServer(bool tls, quint16 port, QObject *parent) : QObject(parent), m_tls(tls)
{
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(pki().cert);
        conf.setPrivateKey(pki().key);
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(conf);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // Encrypted sockets are handed out only after the handshake; plain ones at once.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &FixtureServer::onNewConnection);
    if (!m_server->listen(QHostAddress::LocalHost, port))
        throw std::runtime_error(QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                                     .arg(port)
                                     .arg(m_server->errorString())
                                     .toStdString());
}

FixtureServer::~FixtureServer() = default;

void FixtureServer::route(const QByteArray &path, FixtureResponse response)
{
    m_routes[path] = [response](const ReceivedRequest &) { return response; };
}

void FixtureServer::route(const QByteArray &path, Handler handler)
{
    m_routes[path] = std::move(handler);
}

void FixtureServer::setFallback(Handler handler)
{
    m_fallback = std::move(handler);
}

quint16 FixtureServer::port() const
{
    return m_server->serverPort();
}

QString FixtureServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(port());
}

int FixtureServer::requestCount(const QByteArray &path) const
{
    int n = 0;
    for (const auto &r : m_requests)
        n += r.path == path;
    return n;
}

QList<QSslCertificate> FixtureServer::caCertificates()
{
    return pki().ca;
}

void FixtureServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        new Connection(this, socket);
}

FixtureResponse FixtureServer::respond(const ReceivedRequest &request)
{
    const auto it = m_routes.constFind(request.path);
    if (it != m_routes.constEnd())
        return (*it)(request);
    if (m_fallback)
        return m_fallback(request);
    return FixtureResponse::text(404, "not found");
}

namespace {
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

SilentListener::SilentListener() : m_server(std::make_unique<QTcpServer>())
{
    m_server->setMaxPendingConnections(1000);
    QObject::connect(m_server.get(), &QTcpServer::newConnection, [this] {
        while (QTcpSocket *s = m_server->nextPendingConnection()) {
            const qsizetype index = m_held->size();
            m_held->append(Held{steadyMs(), std::nullopt});
            s->setParent(m_server.get()); // kept open, never answered
            QObject::connect(s, &QTcpSocket::disconnected, s,
                             [held = m_held, index] { (*held)[index].closedMs = steadyMs(); });
        }
    });
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("silent listener cannot listen");
}

SilentListener::~SilentListener() = default;

quint16 SilentListener::port() const
{
    return m_server->serverPort();
}

QString SilentListener::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace tarnel::loopback
