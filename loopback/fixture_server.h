// A scripted HTTP/HTTPS server on 127.0.0.1 for tests: per path a status, headers, body,
// a delay before the head, a trickling body, or no answer at all.
#pragma once

#include "core/async.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <optional>
#include <optional>
#include <utility>

namespace tarnel::loopback {

struct FixtureResponse {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Millis delayBeforeHead{0};
    // When set, the body goes out in pieces of `trickleBytes` every `trickleEvery`.
    int trickleBytes = 0;
    Millis trickleEvery{0};
    // Send the head and this many body bytes, then fall silent with the connection open.
    std::optional<qsizetype> stallAfterBytes;
    // No Content-Length (unless `headers` give one): the body ends where the connection does.
    bool noContentLength = false;
    bool neverAnswer = false; // read the request, then stay silent with the connection open
    bool closeWithoutAnswer = false;

    static FixtureResponse text(int status, QByteArray body,
                                QByteArray contentType = "text/plain; charset=utf-8");
    static FixtureResponse json(int status, QByteArray body);
};

struct ReceivedRequest {
    QByteArray method;
    QByteArray target;                                // path and query as sent
    QByteArray path;                                  // without the query
    QList<std::pair<QByteArray, QByteArray>> headers; // in the order received
    QByteArray body;
    QHostAddress peer; // where the connection came from
    std::optional<QByteArray> header(QByteArrayView name) const;
};

class FixtureServer : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<FixtureResponse(const ReceivedRequest &)>;

    // Listens on 127.0.0.1:`port`, a free port when 0. Throws when it cannot listen, saying why.
    explicit FixtureServer(bool tls = false, quint16 port = 0, QObject *parent = nullptr);
    ~FixtureServer() override;

    // Exact path match (the query is ignored); unmatched paths answer 404.
    void route(const QByteArray &path, FixtureResponse response);
    void route(const QByteArray &path, Handler handler);
    void setFallback(Handler handler);

    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:PORT" or "https://..."
    QList<ReceivedRequest> requests() const { return m_requests; }
    int requestCount(const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }

    // The test-time certificate authority that signed the HTTPS servers' certificate.
    static QList<QSslCertificate> caCertificates();

  private:
    class Connection;
    void onNewConnection();
    FixtureResponse respond(const ReceivedRequest &request);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls;
    QMap<QByteArray, Handler> m_routes;
    Handler m_fallback;
    QList<ReceivedRequest> m_requests;
};

// Accepts connections and never reads or answers: a mirror that hangs. It notes when each
// connection came and when the client gave it up, on a monotonic clock in milliseconds.
class SilentListener {
  public:
    struct Held {
        qint64 acceptedMs = 0;
        std::optional<qint64> closedMs; // none while the client keeps it open
    };

    SilentListener();
    ~SilentListener();
    quint16 port() const;
    QString baseUrl() const;
    int accepted() const { return int(m_held->size()); }
    QList<Held> held() const { return *m_held; }

  private:
    std::unique_ptr<QTcpServer> m_server;
    std::shared_ptr<QList<Held>> m_held = std::make_shared<QList<Held>>();
};

// A loopback port with nothing listening (connections are refused).
quint16 closedPort();

} // namespace tarnel::loopback
