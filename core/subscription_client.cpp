// The service's HTTP client: the subscription download through the mirrors and the two
// account requests of the e-mail login.
#include "core/diagnostics.h"
#include "core/preferences.h"
#include "core/subscription.h"
#include "core/subscription_text.h"

#include <QStringDecoder>
#include <QSysInfo>

namespace tarnel {

namespace {

const QString kNotFound = QStringLiteral("Ключ не найден. Проверьте, что скопировали его целиком.");
const QString kOffline =
    QStringLiteral("Нет связи с сервером. Проверьте интернет и попробуйте ещё раз.");
const QString kNoSubscription = QStringLiteral("На этой почте пока нет подписки.");

QByteArray utf8(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Everything outside the key alphabet is escaped, so that no token can step out of its
// path segment ("/", "..") or into the query.
QByteArray encodedToken(const QString &token)
{
    // Escapes every character except ASCII letters, digits, "-" and "_". The "." and "~" are
    // escaped too, although percent-encoding would leave them, so "a.b~c" becomes "a%2Eb%7Ec".
    return QUrl::toPercentEncoding(token, QByteArray(), QByteArrayLiteral(".~"));
}

QUrl subscriptionUrl(const QString &base, const QString &token)
{
    // StrictMode makes a base holding characters that are not valid in an encoded URL give an
    // invalid QUrl.
    return QUrl::fromEncoded(base.toUtf8() + "/api/sub/" + encodedToken(token), QUrl::StrictMode);
}

QList<std::pair<QByteArray, QByteArray>> subscriptionHeaders(const QString &hwid)
{
    return {{"User-Agent", utf8(kAppUserAgent)},
            {"X-HWID", hwid.toUtf8()},
            {"X-Device-OS", "windows"},
            {"X-Ver-OS", osVersionHeader().toUtf8()},
            {"X-Device-Model", "Tarnel"}};
}

// A failed exchange as the diagnostic line shows it.
QString failureText(const HttpResponse &response)
{
    // A server that answered is shown by its status, e.g. "код 503". Otherwise the transport's
    // error text stands alone.
    if (response.answered())
        return QStringLiteral("код %1").arg(response.status);
    return response.errorString;
}

// Charset of the Content-Type when given and known; UTF-8 for JSON without one; else
// ISO-8859-1.
QString decodeBody(const std::optional<QByteArray> &contentType, const QByteArray &body)
{
    // With no Content-Type at all the body is read as Latin-1, even when it holds JSON.
    if (!contentType)
        return QString::fromLatin1(body);
    const QList<QByteArray> parts = contentType->split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    std::optional<QByteArray> charset;
    // If several charset parameters are given, the last one wins. Surrounding double quotes are
    // stripped, so charset="windows-1251" names windows-1251.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf('=');
        if (eq < 0 || parts[i].left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parts[i].mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        charset = value;
    }
    if (charset) {
        // A charset that Qt's decoder does not know falls back to Latin-1 rather than failing.
        QStringDecoder decoder(charset->constData());
        if (decoder.isValid())
            return decoder.decode(body);
        return QString::fromLatin1(body);
    }
    if (mediaType == "application/json")
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

} // namespace

SubscriptionException::SubscriptionException(QString text, bool isOffline)
    : message(std::move(text)), offline(isOffline), m_what(message.toUtf8())
{
}

QString osVersionHeader()
{
    // Keeps at most the first three space-separated words of the description, so a five-word name
    // loses its last two and a shorter one stays whole.
    return QSysInfo::prettyProductName().split(u' ').mid(0, 3).join(u' ');
}

QString redactToken(QString text, const QString &token)
{
    // An empty token would match at every position, so the text is returned unchanged.
    if (token.isEmpty())
        return text;
    const QString mask = QStringLiteral("***");
    // Three forms are masked: the path form used by subscriptionUrl, the plain percent-encoded
    // form and the token as typed. Matching ignores case, so escapes written with lower-case hex
    // are masked as well.
    for (const QString &form : {QString::fromLatin1(encodedToken(token)),
                                QString::fromLatin1(QUrl::toPercentEncoding(token)), token})
        text.replace(form, mask, Qt::CaseInsensitive);
    return text;
}

Json accountAnswer(const std::optional<QByteArray> &contentType, const QByteArray &body)
{
    const QString text = decodeBody(contentType, body);
    if (text.isEmpty())
        return Json::object();
    // readJson throws JsonFormatError on text that is not JSON. A valid value that is not an
    // object, such as an array or a number, becomes an empty object.
    Json answer = readJson(text.toStdString());
    return answer.is_object() ? answer : Json::object();
}

QStringList SubscriptionClient::defaultBases()
{
    QStringList bases;
    for (const std::string_view base : build::kSubscriptionBases)
        bases << QString::fromUtf8(base.data(), qsizetype(base.size()));
    return bases;
}

SubscriptionClient::SubscriptionClient(Preferences &prefs, QStringList bases,
                                       QList<QSslCertificate> extraCa, SubscriptionTimings timings)
    : m_prefs(prefs), m_bases(std::move(bases)), m_timings(timings), m_diagnostic(diagnostic)
{
    // accountBases() takes entries 2 and 3, and the fetch order is built from all of them, so
    // exactly four are required.
    if (m_bases.size() != 4)
        throw std::invalid_argument("the subscription service needs four base URLs");
    if (!extraCa.isEmpty())
        m_client.addTrustedCa(extraCa);
}

QCoro::Task<SubscriptionResult> SubscriptionClient::fetch(QString token)
{
    // "." and ".." cannot be escaped in a URL path (Qt decodes "%2E" and then resolves the dot
    // segment), so such a token would ask another path of the service; no key has that name.
    if (token == u"." || token == u"..")
        throw SubscriptionException(kNotFound, false);
    // The device id is read, or made and stored, before any mirror is contacted, and the same
    // headers are used for every mirror.
    const QString hwid = co_await deviceHwid(m_prefs);
    const auto headers = subscriptionHeaders(hwid);

    // The mirror that last worked is tried first, then the rest in their configured order without
    // repeating it. With bases A, B, C, D and C as the last good one, the order is C, A, B, D.
    QStringList order;
    if (m_lastGoodBase)
        order << *m_lastGoodBase;
    for (const QString &base : m_bases)
        if (base != m_lastGoodBase)
            order << base;

    QString lastFailure;
    for (const QString &base : order) {
        HttpRequest request;
        request.url = subscriptionUrl(base, token);
        request.headers = headers;
        request.limit = m_timings.subscriptionExchange;
        request.bodyLimit = kSubscriptionBodyLimit;
        const HttpResponse response = co_await m_client.send(std::move(request));
        // A 404 from any mirror ends the whole fetch at once as "key not found", not offline, and
        // the remaining mirrors are not asked.
        if (response.answered() && response.status == 404)
            throw SubscriptionException(kNotFound, false);
        // Timeouts, transport errors and other unsuccessful statuses move on to the next mirror.
        // The failure text is kept with the token masked.
        if (!response.success()) {
            lastFailure = redactToken(failureText(response), token);
            continue;
        }
        // The mirror is recorded before the body is parsed, so a mirror whose body fails to parse
        // is still tried first next time.
        m_lastGoodBase = base;
        const auto userinfo = response.header("subscription-userinfo");
        try {
            co_return parseSubscriptionBody(QString::fromUtf8(response.body),
                                            userinfo ? std::optional(QString::fromLatin1(*userinfo))
                                                     : std::nullopt);
        } catch (const std::exception &e) {
            // A body that cannot be parsed counts as that mirror's failure, and the next mirror is
            // tried.
            lastFailure = redactToken(QString::fromUtf8(e.what()), token);
        }
    }
    // Reached only when no mirror gave a parsable answer and none gave a 404. The diagnostic line
    // shows only the last mirror's failure.
    _noConnection(lastFailure);
    throw SubscriptionException(kOffline, true);
}

QCoro::Task<> SubscriptionClient::requestEmailCode(QString email)
{
    Json object = Json::object();
    object["email"] = email.toStdString();
    // The answer's content is not used. Only a thrown failure from _postJson matters to the
    // caller.
    co_await _postJson(QStringLiteral("/api/web/cabinet/resend-code"), std::move(object));
}

QCoro::Task<QString> SubscriptionClient::loginByEmail(QString email, QString code)
{
    Json object = Json::object();
    object["email"] = email.toStdString();
    object["code"] = code.toStdString();
    const Json answer =
        co_await _postJson(QStringLiteral("/api/web/cabinet/login"), std::move(object));
    // A missing or null "subscription_url", or one from which no token can be parsed, is reported
    // as "no subscription on this address".
    const auto url = answer.find("subscription_url");
    if (url != answer.end() && !url->is_null())
        if (const auto token = parseSubscriptionKey(subtext::textForm(*url)))
            co_return *token;
    throw SubscriptionException(kNoSubscription, false);
}

QCoro::Task<Json> SubscriptionClient::_postJson(QString path, Json object)
{
    // The replace handler turns invalid UTF-8 in strings into U+FFFD instead of throwing during
    // serialization.
    const QByteArray body =
        QByteArray::fromStdString(object.dump(-1, ' ', false, Json::error_handler_t::replace));
    QString lastError;
    for (const QString &base : accountBases()) {
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(base + path);
        request.headers = {{"Content-Type", "application/json"}};
        request.body = body;
        request.limit = m_timings.accountExchange;
        request.bodyLimit = kAccountBodyLimit;
        const HttpResponse response = co_await m_client.send(std::move(request));
        // Only exchanges with no HTTP answer at all, or answers whose body is not JSON, move on to
        // the other account mirror. Any other answer ends the loop.
        if (!response.answered()) {
            lastError = response.errorString;
            continue;
        }
        Json answer;
        try {
            answer = accountAnswer(response.header("content-type"), response.body);
        } catch (const JsonFormatError &e) {
            lastError = QStringLiteral("код %1, ответ не JSON (%2)")
                            .arg(response.status)
                            .arg(QString::fromUtf8(e.what()));
            continue;
        }
        if (response.success())
            co_return answer;
        // An unsuccessful status with an "error" member shows that member's text to the user.
        // Otherwise a generic message with the status code is shown.
        const auto error = answer.find("error");
        if (error != answer.end() && !error->is_null())
            throw SubscriptionException(subtext::textForm(*error), false);
        throw SubscriptionException(QStringLiteral("Сервер ответил кодом %1.").arg(response.status),
                                    false);
    }
    _noConnection(lastError);
    throw SubscriptionException(kOffline, true);
}

void SubscriptionClient::_noConnection(const QString &lastFailure)
{
    // The whole line goes to the sink set by setDiagnosticSink.
    m_diagnostic(QStringLiteral("Нет связи с сервером: ") + lastFailure);
}

} // namespace tarnel
