// One HTTP exchange with a deadline for the whole exchange, body included.
//
// QNetworkRequest's transfer timeout measures silence, so a trickling body would never be
// cut; the deadline here is our own timer that aborts the reply.
#pragma once

#include "core/async.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QUrl>

#include <memory>
#include <utility>

namespace tarnel {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers; // sent in this order
    QByteArray body;
    Millis limit = 8s; // the whole exchange, body included
    // The most the response body may hold. A body announced or found to be larger is not read
    // on: the exchange fails with `tooLarge`. So does a body in an encoding not asked for.
    qint64 bodyLimit = 64 * 1024;
};

struct HttpResponse {
    int status = 0; // 0: no HTTP answer
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString; // Qt's text; it may contain the request URL
    bool timedOut = false;
    // The body went past the request's bodyLimit, or came compressed (which the client never
    // asks for, so a small body cannot unfold past the limit).
    bool tooLarge = false;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    bool answered() const { return status != 0 && !timedOut && !tooLarge; }
    bool success() const { return answered() && status >= 200 && status <= 299; }
    // Case-insensitive; nullopt when absent.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// The Content-Length `reply` announced; -1 when it gave none (yet).
qint64 announcedLength(const QNetworkReply &reply);

// Whether the body of `reply` came compressed, although the client never asks for that.
bool compressedBody(const QNetworkReply &reply);

// A long-lived client: one manager, an explicit proxy (never the environment's), and
// optionally extra trusted certificate authorities (tests serve HTTPS with their own CA).
class HttpClient {
public:
    explicit HttpClient(QNetworkProxy proxy = QNetworkProxy(QNetworkProxy::NoProxy));
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    void addTrustedCa(const QList<QSslCertificate> &certs);
    QNetworkAccessManager &manager() { return *m_manager; }
    // Applies the client's TLS trust and its other request settings to a request made outside
    // `send` (streaming downloads). Bodies come as they are on the wire, never decompressed by
    // Qt, so that what a caller counts is what it holds.
    void prepare(QNetworkRequest &request) const;

    QCoro::Task<HttpResponse> send(HttpRequest request);

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QList<QSslCertificate> m_extraCa;
};

} // namespace tarnel
