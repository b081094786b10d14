#include "core/http.h"

#include <QNetworkRequest>
#include <QSslConfiguration>

namespace tarnel {

std::optional<QByteArray> HttpResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

HttpClient::HttpClient(QNetworkProxy proxy) : m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setProxy(proxy);
}

HttpClient::~HttpClient() = default;

void HttpClient::addTrustedCa(const QList<QSslCertificate> &certs)
{
    m_extraCa += certs;
}

void HttpClient::prepare(QNetworkRequest &request) const
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (!m_extraCa.isEmpty()) {
        auto ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(ssl.caCertificates() + m_extraCa);
        request.setSslConfiguration(ssl);
    }
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    QNetworkRequest req(request.url);
    prepare(req);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);

    LaterPtr<QNetworkReply> reply;
    if (request.method == "GET" && request.body.isEmpty())
        reply.reset(m_manager->get(req));
    else
        reply.reset(m_manager->sendCustomRequest(req, request.method, request.body));

    FirstOf done(request.limit);
    done.on(reply.get(), &QNetworkReply::finished, 0);
    const int winner = co_await done;

    HttpResponse r;
    if (winner == FirstOf::Timeout) {
        r.timedOut = true;
        reply->abort();
    }
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.error = reply->error();
    r.errorString = r.timedOut ? QStringLiteral("time-out") : reply->errorString();
    r.headers = reply->rawHeaderPairs();
    if (!r.timedOut)
        r.body = reply->readAll();
    co_return r;
}

} // namespace tarnel
