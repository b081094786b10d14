// The subscription service: from pasted text to a token, the device identity, the HTTP
// client of the service with its mirrors, and the nodes and figures a subscription yields.
#pragma once

#include "core/async.h"
#include "core/diagnostics.h"
#include "core/http.h"
#include "core/json_read.h"
#include "tarnel/build_settings.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace tarnel {

class Preferences;

// ---- Keys and device identity ----

inline constexpr std::string_view kAppVersion = build::kAppVersion;

// "Tarnel/<version> Windows".
inline constexpr std::string_view kAppUserAgent = build::kAppUserAgent;

// The subscription token in a pasted key, subscription link or client deep link; nullopt
// when the text holds none.
std::optional<QString> parseSubscriptionKey(const QString &text);

// The device identifier under the preferences key "device_hwid": 32 lower-case hex digits,
// made once from the system's secure random source and kept for good.
QCoro::Task<QString> deviceHwid(Preferences &prefs);

// ---- Nodes and subscription info ----

// A node's first server.
struct Endpoint {
    QString host;
    std::int64_t port = 0;
    bool operator==(const Endpoint &) const = default;
};

// One server node: its raw remark made unique (`id`), the shown title and the node's core
// configuration exactly as the service sent it (member order kept).
struct VNode {
    QString id;
    QString title;
    Json config = Json::object();

    std::optional<QString> country() const;
    bool isFinland() const;
    bool isStreet() const;
    bool isAuto() const;
    std::optional<Endpoint> endpoint() const;

    Json toJson() const;
    // Throws CachedFormError when a member is missing or of the wrong type.
    static VNode fromJson(const Json &json);
};

// Expiry and traffic figures of the subscription.
struct SubInfo {
    std::optional<QDateTime> expire; // local time
    std::int64_t total = 0;          // bytes
    std::int64_t used = 0;           // bytes: upload plus download

    // The clock is a parameter so that callers and tests can ask about any moment.
    bool expired(const QDateTime &now = QDateTime::currentDateTime()) const;
    std::optional<std::int64_t> daysLeft(const QDateTime &now = QDateTime::currentDateTime()) const;

    static const SubInfo &empty();
    // The "subscription-userinfo" header: "upload=..; download=..; total=..; expire=<seconds>".
    static SubInfo fromHeader(const std::optional<QString> &header);

    Json toJson() const; // "expire" in milliseconds since the epoch
    static SubInfo fromJson(const Json &json);
};

struct SubscriptionResult {
    QList<VNode> nodes;
    SubInfo info;
    std::optional<QString> notice; // only when the body was not a node array
};

// Node id -> connect time in milliseconds; a present key without value: measured, no answer.
using PingMap = std::map<QString, std::optional<int>>;

// A body that begins with "[" but is no JSON, or a share-link name that cannot be
// percent-decoded.
class SubscriptionFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A cached JSON form that is no JSON, or has a missing member, a member of the wrong type or
// a value out of range.
class CachedFormError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

SubscriptionResult parseSubscriptionBody(const QString &body,
                                         const std::optional<QString> &userinfoHeader);
QString cleanNodeTitle(const QString &text);

// The cached forms as the preferences hold them: a JSON array of `VNode.toJson` objects, and
// `SubInfo.toJson`. A cache is used whole or not at all: anything else throws CachedFormError.
QList<VNode> nodesFromCache(const QString &text);
SubInfo infoFromCache(const QString &text);

// The name of the first share link that carries one; throws SubscriptionFormatError when
// that name is not valid percent-encoded ASCII.
std::optional<QString> _noticeFromLinks(const QString &text);
std::optional<QString> countryFromRemark(const QString &remark);

// The first two home nodes, the street nodes (when allowed), the other home nodes, Finland.
QList<VNode> autoOrder(const QList<VNode> &nodes, bool streetAllowed);
// Nodes measured without answer go behind the others; nothing else moves.
QList<VNode> preferResponding(const QList<VNode> &nodes, const PingMap &pings);

// ---- The service's HTTP client ----

class SubscriptionException : public std::exception {
  public:
    SubscriptionException(QString message, bool offline);
    const char *what() const noexcept override { return m_what.constData(); }

    QString message; // shown to the user unchanged
    bool offline;    // no server could be reached at all

  private:
    QByteArray m_what;
};

struct SubscriptionTimings {
    Millis subscriptionExchange = 8s; // whole exchange, body included, per mirror
    Millis accountExchange = 15s;
};

class SubscriptionClient {
  public:
    // The most a response body may hold; a mirror that sends more has failed.
    static constexpr qint64 kSubscriptionBodyLimit = 4 * 1024 * 1024;
    static constexpr qint64 kAccountBodyLimit = 64 * 1024;

    // The mirrors of the build, in order.
    static QStringList defaultBases();

    // `bases`: the four subscription mirrors; the third and fourth serve the account.
    // `extraCa`: certificate authorities trusted beside the system's (tests).
    explicit SubscriptionClient(Preferences &prefs, QStringList bases = defaultBases(),
                                QList<QSslCertificate> extraCa = {},
                                SubscriptionTimings timings = {});

    QCoro::Task<SubscriptionResult> fetch(QString token);
    QCoro::Task<> requestEmailCode(QString email);
    QCoro::Task<QString> loginByEmail(QString email, QString code);

    std::optional<QString> lastGoodBase() const { return m_lastGoodBase; }
    QStringList accountBases() const { return m_bases.mid(2, 2); }
    HttpClient &client() { return m_client; }

    // Where the "Нет связи с сервером: " line goes; the developer lines' channel by default.
    void setDiagnosticSink(DiagnosticSink sink) { m_diagnostic = std::move(sink); }

  private:
    QCoro::Task<Json> _postJson(QString path, Json object);
    void _noConnection(const QString &lastFailure);

    Preferences &m_prefs;
    QStringList m_bases;
    SubscriptionTimings m_timings;
    HttpClient m_client;
    std::optional<QString> m_lastGoodBase;
    DiagnosticSink m_diagnostic;
};

// What an account request's answer holds: its body decoded by the charset of its Content-Type
// and read as JSON; an empty body, or a value other than an object, gives an empty object.
// Throws JsonFormatError when the body is not JSON.
Json accountAnswer(const std::optional<QByteArray> &contentType, const QByteArray &body);

// The "X-Ver-OS" value: the platform's version description, first three space-separated pieces.
QString osVersionHeader();

// `text` with every occurrence of the token (as typed and as it appears in a URL) masked.
QString redactToken(QString text, const QString &token);

} // namespace tarnel
