/*
 * Sends one HTTP request through a QNetworkAccessManager and reads the reply piece by piece under
 * two limits: a deadline for the whole exchange and a cap on the body size. send reads only what
 * the cap still allows, then waits with the remaining time for readyRead, metaDataChanged or
 * finished, and on a time-out or an excess aborts the reply and empties the body. prepare is
 * shared with callers that stream, so their requests get the same manual redirects, identity
 * encoding and extra certificate authorities.
 */
#include "core/http.h"

#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <algorithm>

namespace tarnel {

namespace {
// What a reply holds ahead of its reader.
constexpr qint64 kReadChunk = 64 * 1024;

} // namespace

// Before the headers have arrived, or without the header, this is -1, which passes any size check
// until a length is known.
qint64 announcedLength(const QNetworkReply &reply)
{
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

// Case and surrounding spaces are ignored: " Identity " counts as uncompressed, "gzip" as
// compressed.
bool compressedBody(const QNetworkReply &reply)
{
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    return !encoding.isEmpty() && encoding != "identity";
}

// The first matching header wins when a name appears more than once.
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
    // A 3xx answer comes back as the response itself, with its status and headers, instead of
    // being followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Asking for the body as it is turns Qt's own decompression off: a small compressed body
    // could otherwise unfold to any size before anyone counts it.
    request.setRawHeader("Accept-Encoding", "identity");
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
    // Set after prepare, so a caller's header of the same name replaces the prepared one; a
    // compressed answer is still refused by the loop.
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);

    LaterPtr<QNetworkReply> reply;
    if (request.method == "GET" && request.body.isEmpty())
        reply.reset(m_manager->get(req));
    else
        reply.reset(m_manager->sendCustomRequest(req, request.method, request.body));

    // The body is read as it arrives and counted, so no more than the limit is ever held.
    reply->setReadBufferSize(kReadChunk);
    QElapsedTimer clock;
    clock.start();
    HttpResponse r;
    for (;;) {
        // Checked on every round, since the headers may arrive only after a wait; metaDataChanged
        // wakes the loop for that.
        if (announcedLength(*reply) > request.bodyLimit || compressedBody(*reply)) {
            r.tooLarge = true;
            break;
        }
        // Asks for at most one byte past the limit: with a limit of 65536 and 65000 held it reads
        // up to 537, so any excess shows as size > limit without holding more.
        r.body += reply->read(request.bodyLimit + 1 - r.body.size());
        if (r.body.size() > request.bodyLimit) {
            r.tooLarge = true;
            break;
        }
        // Leaves only when the reply has finished and its buffer is drained; finished with bytes
        // still buffered loops once more to read them.
        if (reply->isFinished() && reply->bytesAvailable() == 0)
            break;
        // The time left of the whole deadline: with an 8000 ms limit and 7500 ms elapsed, the wait
        // gets 500 ms.
        const Millis left = request.limit - Millis(clock.elapsed());
        FirstOf more(std::max(left, Millis(0)));
        more.on(reply.get(), &QNetworkReply::readyRead, 0)
            .on(reply.get(), &QNetworkReply::metaDataChanged, 0)
            .on(reply.get(), &QNetworkReply::finished, 0);
        // With no time left the exchange counts as timed out without awaiting at all.
        if (left <= Millis(0) || co_await more == FirstOf::Timeout) {
            r.timedOut = true;
            break;
        }
    }
    // Aborting stops the transfer; clearing means a partial body is never returned.
    if (r.timedOut || r.tooLarge) {
        reply->abort();
        r.body.clear();
    }
    // 0 when no HTTP status arrived, which makes answered() false.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.error = reply->error();
    r.errorString =
        r.timedOut ? QStringLiteral("time-out")
        : r.tooLarge
            ? QStringLiteral("body larger than %1 bytes, or compressed").arg(request.bodyLimit)
            : reply->errorString();
    r.headers = reply->rawHeaderPairs();
    co_return r;
}

} // namespace tarnel
