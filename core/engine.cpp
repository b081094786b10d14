// The connectivity check: a request to each probe address until one answers 204.
#include "core/engine.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <memory>

namespace tarnel {

namespace {
QNetworkProxy proxyFor(const std::optional<QString> &proxy)
{
    if (!proxy)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const qsizetype colon = proxy->lastIndexOf(QLatin1Char(':'));
    return QNetworkProxy(QNetworkProxy::HttpProxy, proxy->left(colon),
                         quint16(proxy->mid(colon + 1).toUInt()));
}

// One probe: `openLimit` to get the request out, then `responseLimit` for the whole answer.
QCoro::Task<bool> probe(QNetworkAccessManager *manager, QUrl url, ProbeSettings settings)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (!settings.trustedCa.isEmpty()) {
        auto ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(ssl.caCertificates() + settings.trustedCa);
        request.setSslConfiguration(ssl);
    }
    LaterPtr<QNetworkReply> reply(manager->get(request));
    FirstOf opened(settings.openLimit);
    opened.on(reply.get(), &QNetworkReply::requestSent, 0)
        .on(reply.get(), &QNetworkReply::finished, 1);
    if (co_await opened == FirstOf::Timeout) {
        reply->abort();
        co_return false;
    }
    if (!reply->isFinished()) {
        FirstOf answered(settings.responseLimit);
        answered.on(reply.get(), &QNetworkReply::finished, 0);
        // The answer may have come while this coroutine waited to resume.
        if (!reply->isFinished() && co_await answered == FirstOf::Timeout) {
            reply->abort();
            co_return false;
        }
    }
    reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    co_return reply->error() == QNetworkReply::NoError &&status == 204;
}
} // namespace

QCoro::Task<bool> checkConnection(std::optional<QString> proxy, ProbeSettings settings)
{
    // A client of its own, dropped with its connections whatever happens.
    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setProxy(proxyFor(proxy));
    bool reached = false;
    for (const QString &url : settings.urls) {
        if (co_await probe(manager.get(), QUrl(url), settings)) {
            reached = true;
            break;
        }
    }
    manager->clearConnectionCache();
    co_return reached;
}

} // namespace tarnel
