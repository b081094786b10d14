/*
 * Checks for an application update by fetching a signed version manifest from a list of mirror
 * bases. UpdateClient makes one request through its own HttpClient and waits in stages: request
 * sent, then headers, with a separate limit for each stage. Updater::_getText reads the body under
 * a size cap and a total time limit. parseVersionFile checks the libsodium detached signature over
 * the payload text before it reads any field. Updater::check tries each base in turn and remembers
 * the one that answered. An UpdateException stops the search at once, while any other error moves
 * on to the next mirror.
 */
#include "core/updater.h"

#include "core/json_read.h"
#include "tarnel/build_settings.h"

#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnel {

namespace {

const QString kManifestPath = QStringLiteral("/downloads/tarnel/version.json");
// What the manifest's reply holds ahead of its reader.
constexpr qint64 kManifestReadChunk = 16 * 1024;

QString fromView(std::string_view v)
{
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

QString fromStd(const std::string &s)
{
    return QString::fromStdString(s);
}

// The text form of a manifest value: a string as it is, anything else as its JSON.
QString textForm(const Json &value)
{
    if (value.is_string())
        return fromStd(value.get<std::string>());
    return fromStd(value.dump());
}

// Returns null when the member is absent. A JSON null is returned as a value, and callers test for
// it themselves.
const Json *member(const Json &object, const char *name)
{
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

QString requiredText(const Json &windows, const char *name)
{
    const Json *value = member(windows, name);
    // A JSON null counts as missing; any other type is turned into text.
    if (!value || value->is_null())
        throw std::runtime_error(std::string("в файле версий нет поля ") + name);
    return textForm(*value);
}

qint64 sizeFrom(const Json &windows)
{
    const Json *value = member(windows, "size");
    if (!value || !value->is_number())
        throw std::runtime_error("в файле версий поле size не число");
    // Signed integers pass through directly; unsigned ones are range-checked before conversion.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<qint64>();
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        if (n > std::uint64_t(std::numeric_limits<qint64>::max()))
            throw std::runtime_error("в файле версий поле size слишком велико");
        return qint64(n);
    }
    // Floating-point sizes are truncated toward zero; for example, 1024.9 becomes 1024.
    const double d = std::trunc(value->get<double>());
    // Outside this range the conversion to an integer is undefined.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        throw std::runtime_error("в файле версий поле size слишком велико");
    return qint64(d);
}

QStringList notesFrom(const Json &windows)
{
    const Json *value = member(windows, "notes");
    if (!value || value->is_null())
        return {};
    if (!value->is_array())
        throw std::runtime_error("в файле версий поле notes не список");
    QStringList notes;
    for (const Json &line : *value)
        notes << textForm(line);
    return notes;
}

QByteArray decodeBase64(const QString &text, const char *what)
{
    const QByteArray ascii = text.toUtf8();
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    // The length must also be a multiple of four, so unpadded input such as "QQ" fails while
    // "QQ==" passes.
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok || (ascii.size() % 4) != 0)
        throw std::runtime_error(std::string(what) + ": не Base64");
    return decoded.decoded;
}

bool signatureValid(const QByteArray &message, const QByteArray &signature,
                    const QString &publicKey)
{
    const QByteArray key = decodeBase64(publicKey, "ключ обновлений");
    // A malformed key throws, as a configuration error. A signature of the wrong length only
    // returns false, which parseVersionFile turns into a failed-signature UpdateException.
    if (key.size() != crypto_sign_PUBLICKEYBYTES)
        throw std::runtime_error("ключ обновлений: нужно 32 байта");
    if (signature.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()),
               reinterpret_cast<const unsigned char *>(key.constData())) == 0;
}

// A version component as its decimal digits without leading zeros ("" for 0): components of
// any length compare as numbers, by length first, then digit by digit.
QString versionPart(const QString &piece)
{
    if (piece.isEmpty() ||
        !std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return {};
    qsizetype zeros = 0;
    // For example, "007" gives "7" and "0" gives "", the same as a component that is missing or
    // not numeric.
    while (zeros < piece.size() && piece[zeros] == u'0')
        ++zeros;
    return piece.mid(zeros);
}

int compareVersionParts(const QString &a, const QString &b)
{
    // Stripped digit strings compare by length first, so "10" is newer than "9"; strings of equal
    // length compare digit by digit.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// A manifest that is no JSON: where it breaks, never what it holds, which no one has signed
// and which would go into the connection log.
std::runtime_error notJson(const JsonFormatError &e)
{
    if (e.tooDeep())
        return std::runtime_error("файл версий вложен слишком глубоко");
    // Reports only the byte offset, or 0 when there is none, and never any of the manifest's
    // content.
    return std::runtime_error("файл версий не JSON (байт " + std::to_string(e.byte().value_or(0)) +
                              ")");
}

bool headKnown(QNetworkReply *reply)
{
    // Headers count as known once a status code is present. A finished reply ends the wait too,
    // even without one.
    return reply->isFinished() ||
           reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

QStringList defaultBases()
{
    // The account mirrors: the third and fourth subscription mirrors.
    return {fromView(build::kSubscriptionBases[2]), fromView(build::kSubscriptionBases[3])};
}

} // namespace

UpdateException::UpdateException(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

UpdateTransferError::UpdateTransferError(const QString &text)
    : std::runtime_error(text.toStdString())
{
}

UpdateTransferError UpdateTransferError::timedOut(const QString &what, Millis limit)
{
    // Whole seconds are shown when the limit is a multiple of 1000 ms; for example, 5000 shows as
    // seconds and 1500 as milliseconds.
    const QString amount = limit.count() % 1000 == 0
                               ? QStringLiteral("%1 с").arg(limit.count() / 1000)
                               : QStringLiteral("%1 мс").arg(limit.count());
    return UpdateTransferError(what + QStringLiteral(" за ") + amount);
}

void ensureSodium()
{
    // sodium_init runs once per process and its result is kept, so after a failure every later
    // call throws again.
    static const int status = sodium_init();
    if (status < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

QString appVersion()
{
    return fromView(build::kAppVersion);
}

bool isNewerVersion(const QString &remote, const QString &local)
{
    const QStringList r = remote.split(u'.');
    const QStringList l = local.split(u'.');
    for (qsizetype i = 0; i < 3; ++i) {
        const int order = compareVersionParts(i < r.size() ? versionPart(r[i]) : QString(),
                                              i < l.size() ? versionPart(l[i]) : QString());
        if (order != 0)
            return order > 0;
    }
    return false;
}

QString lastPathComponent(const QString &name)
{
    // Either separator counts; for example, "a/b\\c.exe" gives "c.exe".
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    return name.mid(cut + 1);
}

QString decodeUtf8Strictly(const QByteArray &bytes)
{
    // A stateless decoder treats a sequence cut short at the end as an error rather than holding
    // it for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw UpdateTransferError(QStringLiteral("ответ не в кодировке UTF-8"));
    return text;
}

std::optional<AppUpdate> parseVersionFile(const QString &text, const QString &publicKey,
                                          const QString &localVersion)
{
    ensureSodium();
    const QString damaged = QStringLiteral("Файл версий повреждён.");
    Json envelope;
    try {
        envelope = readJson(text.toStdString());
    } catch (const JsonFormatError &e) {
        // Nesting past the limit is no envelope at all; a syntax error may be a mirror's fault.
        if (e.tooDeep())
            throw UpdateException(damaged);
        throw notJson(e);
    }
    const Json *payload = envelope.is_object() ? member(envelope, "payload") : nullptr;
    const Json *sig = envelope.is_object() ? member(envelope, "sig") : nullptr;
    if (!payload || !payload->is_string() || !sig || !sig->is_string())
        throw UpdateException(damaged);

    // The signature covers the payload string's exact bytes. It is verified before those bytes are
    // parsed as JSON.
    const std::string &signedText = payload->get_ref<const std::string &>();
    const QByteArray message = QByteArray::fromStdString(signedText);
    const QByteArray signature = decodeBase64(fromStd(sig->get<std::string>()), "подпись");
    // A signature mismatch throws UpdateException, so no other mirror is tried after a bad
    // signature.
    if (!signatureValid(message, signature, publicKey))
        throw UpdateException(QStringLiteral("Подпись обновления не сошлась, ставить его нельзя."));

    Json document;
    try {
        document = readJson(signedText);
    } catch (const JsonFormatError &e) {
        throw notJson(e);
    }
    const Json *windows = document.is_object() ? member(document, "windows") : nullptr;
    // A document without a "windows" object means no update, not an error.
    if (!windows || !windows->is_object())
        return std::nullopt;
    const Json *version = member(*windows, "version");
    AppUpdate update;
    // A missing version becomes "", which is never newer, so such a manifest gives nullopt.
    update.version = (!version || version->is_null()) ? QString() : textForm(*version);
    if (!isNewerVersion(update.version, localVersion))
        return std::nullopt;

    // Only the last path component is kept, and empty, "." and ".." are rejected, so the name
    // cannot point outside the download folder.
    update.file = lastPathComponent(requiredText(*windows, "file"));
    if (update.file.isEmpty() || update.file == u"." || update.file == u"..")
        throw std::runtime_error("в файле версий недопустимое имя файла");
    // The hash is lowercased so that callers can compare it with lowercase hex.
    update.sha256 = requiredText(*windows, "sha256").toLower();
    update.size = sizeFrom(*windows);
    update.notes = notesFrom(*windows);
    return update;
}

UpdateClient::UpdateClient(Millis connectLimit, const QList<QSslCertificate> &trustedCa)
    : m_http(std::make_unique<HttpClient>()), m_connectLimit(connectLimit)
{
    if (!trustedCa.isEmpty())
        m_http->addTrustedCa(trustedCa);
}

UpdateClient::~UpdateClient()
{
    close();
}

void UpdateClient::close()
{
    // The reply is aborted and released before the manager that created it is reset.
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
    m_reply.reset();
    // The manager takes its connections with it.
    m_http.reset();
}

QCoro::Task<QNetworkReply *> UpdateClient::get(QUrl url, Millis openLimit, Millis headLimit,
                                               qint64 readBufferBytes)
{
    // Once close has run, because of a timeout or destruction, this client cannot send again.
    if (!m_http)
        throw UpdateTransferError(QStringLiteral("клиент закрыт"));
    QNetworkRequest request(url);
    m_http->prepare(request);
    m_reply.reset(m_http->manager().get(request));
    QNetworkReply *reply = m_reply.get();
    if (readBufferBytes > 0)
        reply->setReadBufferSize(readBufferBytes);

    // Records which limit is the shorter one, so the timeout message names the stage that actually
    // ran out.
    const bool connectFirst = m_connectLimit <= openLimit;
    FirstOf sent(std::min(m_connectLimit, openLimit));
    // Headers or an early finish also end the first wait, for replies that skip a separate
    // requestSent.
    sent.on(reply, &QNetworkReply::requestSent, 0)
        .on(reply, &QNetworkReply::metaDataChanged, 0)
        .on(reply, &QNetworkReply::finished, 0);
    if (co_await sent == FirstOf::Timeout) {
        close();
        throw connectFirst
            ? UpdateTransferError::timedOut(QStringLiteral("нет соединения"), m_connectLimit)
            : UpdateTransferError::timedOut(QStringLiteral("запрос не отправлен"), openLimit);
    }

    FirstOf head(headLimit);
    head.on(reply, &QNetworkReply::metaDataChanged, 0).on(reply, &QNetworkReply::finished, 0);
    // Headers may already have arrived during the first wait, so the second wait is skipped then.
    if (!headKnown(reply) && co_await head == FirstOf::Timeout) {
        close();
        throw UpdateTransferError::timedOut(QStringLiteral("нет ответа"), headLimit);
    }
    // A finished reply without a status code means a network failure; its error text is used.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throw UpdateTransferError(reply->errorString());
    co_return reply;
}

Updater::Updater(UpdaterConfig config) : m_config(std::move(config))
{
    if (m_config.publicKey.isEmpty())
        m_config.publicKey = fromView(build::kUpdatePublicKey);
    if (m_config.bases.isEmpty())
        m_config.bases = defaultBases();
    if (m_config.appVersion.isEmpty())
        m_config.appVersion = appVersion();
    // m_base starts at the first configured base. check replaces it with the base that answered.
    m_base = m_config.bases.value(0);
}

std::unique_ptr<UpdateClient> Updater::_client(Millis connectLimit) const
{
    return std::make_unique<UpdateClient>(connectLimit, m_config.trustedCa);
}

QCoro::Task<std::optional<AppUpdate>> Updater::check()
{
    QString lastError;
    // A copy of the list is iterated, so changes to m_config during the awaits do not affect the
    // loop.
    const QStringList bases = m_config.bases;
    for (const QString &base : bases) {
        try {
            const QString text = co_await _getText(QUrl(base + kManifestPath));
            auto update = parseVersionFile(text, m_config.publicKey, m_config.appVersion);
            m_base = base;
            co_return update;
        } catch (const UpdateException &) {
            throw;
        } catch (const std::exception &e) {
            lastError = QString::fromUtf8(e.what());
        }
    }
    // Reports the error from the last mirror tried. With no bases configured, the error text is
    // empty.
    throw UpdateException(QStringLiteral("Не удалось проверить обновления: ") + lastError);
}

QCoro::Task<QString> Updater::_getText(QUrl url)
{
    const UpdaterTimings t = m_config.timings;
    // The client lives until this coroutine ends, which keeps the reply it owns readable.
    const auto client = _client(t.connect);
    QNetworkReply *reply = co_await client->get(url, t.open, t.head, kManifestReadChunk);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        throw UpdateTransferError(QStringLiteral("код %1").arg(status));
    // Compressed bodies are refused, so the size cap applies to the bytes that are actually
    // parsed.
    if (compressedBody(*reply))
        throw UpdateTransferError(QStringLiteral("ответ пришёл сжатым"));

    // Read as it arrives and counted: a mirror cannot make the client hold more than the limit,
    // and nothing of it is looked at before the signature check.
    const auto tooLarge = [] {
        return UpdateTransferError(QStringLiteral("ответ больше %1 байт").arg(kManifestBodyLimit));
    };
    if (announcedLength(*reply) > kManifestBodyLimit)
        throw tooLarge();
    QByteArray body;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Reading at most one byte more than the cap is enough to detect an oversize body without
        // buffering all of it.
        body += reply->read(kManifestBodyLimit + 1 - body.size());
        if (body.size() > kManifestBodyLimit)
            throw tooLarge();
        // The loop ends only when the reply has finished and every buffered byte has been read.
        if (reply->isFinished() && reply->bytesAvailable() == 0)
            break;
        // t.body is a deadline for the whole body, not a limit per chunk. For example, with 5000
        // ms allowed and 3000 elapsed, the next wait is at most 2000.
        const Millis left = t.body - Millis(clock.elapsed());
        FirstOf more(std::max(left, Millis(0)));
        more.on(reply, &QNetworkReply::readyRead, 0).on(reply, &QNetworkReply::finished, 0);
        if (left <= Millis(0) || co_await more == FirstOf::Timeout)
            throw UpdateTransferError::timedOut(QStringLiteral("ответ не получен целиком"), t.body);
    }
    // Transfer errors are checked only after the loop, once everything that arrived has been read.
    if (reply->error() != QNetworkReply::NoError)
        throw UpdateTransferError(reply->errorString());
    co_return decodeUtf8Strictly(body);
}

} // namespace tarnel
