// Parsing a subscription download: the body into nodes or a notice, the usage header into
// figures.
#include "core/subscription.h"
#include "core/subscription_text.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <limits>

namespace tarnel {

namespace {

std::optional<QString> decodeStrictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// RFC 4648 with padding required; the standard and URL-safe alphabets both accepted.
std::optional<QByteArray> decodeBase64(const QString &text)
{
    // Written through a raw pointer: bodies of several megabytes pass through here.
    QByteArray compact(text.size(), Qt::Uninitialized);
    char *out = compact.data();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool alphabet = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                              (u >= '0' && u <= '9') || u == '+' || u == '/' || u == '-' ||
                              u == '_' || u == '=';
        if (alphabet)
            *out++ = u == '-' ? '+' : u == '_' ? '/' : char(u);
        else if (!subtext::isSpace(c))
            return std::nullopt;
    }
    compact.truncate(out - compact.data());
    if (compact.size() % 4 != 0)
        return std::nullopt;
    // Padding: at most two "=", and only at the very end.
    const qsizetype firstPad = compact.indexOf('=');
    if (firstPad >= 0 &&
        (compact.size() - firstPad > 2 || compact.count('=') != compact.size() - firstPad))
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(result.decoded);
}

// The working text after the optional Base64 layer: unchanged when any step fails.
QString unwrapBase64(const QString &text)
{
    if (text.startsWith(u'[') || text.startsWith(u'{'))
        return text;
    const auto bytes = decodeBase64(text);
    if (!bytes)
        return text;
    const auto decoded = decodeStrictUtf8(*bytes);
    if (!decoded)
        return text;
    return subtext::trim(*decoded);
}

int hexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding of ASCII text into UTF-8 ("+" stays "+"); throws on anything else.
QString percentDecodeStrict(const QString &part)
{
    QByteArray bytes;
    bytes.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t c = part[i].unicode();
        if (c > 0x7F)
            throw SubscriptionFormatError("link name holds a character outside ASCII");
        if (c != '%') {
            bytes += char(c);
            continue;
        }
        const int high = i + 1 < part.size() ? hexValue(part[i + 1].unicode()) : -1;
        const int low = i + 2 < part.size() ? hexValue(part[i + 2].unicode()) : -1;
        if (high < 0 || low < 0)
            throw SubscriptionFormatError("link name holds a bad percent escape");
        bytes += char(high * 16 + low);
        i += 2;
    }
    const auto text = decodeStrictUtf8(bytes);
    if (!text)
        throw SubscriptionFormatError("link name is not valid UTF-8");
    return *text;
}

QList<VNode> nodesFromArray(const QString &text)
{
    Json array;
    try {
        array = Json::parse(text.toStdString());
    } catch (const Json::parse_error &e) {
        // Only the position: the parser's own text quotes the body, node credentials included.
        throw SubscriptionFormatError("subscription body is not valid JSON (byte " +
                                      std::to_string(e.byte) + ")");
    }
    QList<VNode> nodes;
    QSet<QString> taken;
    int position = 0;
    for (Json &element : array) {
        ++position;
        if (!element.is_object())
            continue;
        const auto remarks = element.find("remarks");
        const QString remark = (remarks == element.end() || remarks->is_null())
                                   ? QStringLiteral("Узел %1").arg(position)
                                   : subtext::textForm(*remarks);
        if (remark.contains(QStringLiteral("Test-")))
            continue;
        QString id = remark;
        while (taken.contains(id))
            id += u'+';
        taken.insert(id);
        nodes.append(VNode{id, cleanNodeTitle(remark), std::move(element)});
    }
    return nodes;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return a > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return sum;
}

} // namespace

SubscriptionResult parseSubscriptionBody(const QString &body,
                                         const std::optional<QString> &userinfoHeader)
{
    SubscriptionResult result;
    result.info = SubInfo::fromHeader(userinfoHeader);
    const QString text = unwrapBase64(subtext::trim(body));
    if (text.startsWith(u'['))
        result.nodes = nodesFromArray(text);
    else
        result.notice = _noticeFromLinks(text);
    return result;
}

std::optional<QString> _noticeFromLinks(const QString &text)
{
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const qsizetype hash = line.indexOf(u'#');
        if (hash < 0)
            continue;
        const QString name = subtext::trim(percentDecodeStrict(line.mid(hash + 1).toString()));
        if (!name.isEmpty())
            return cleanNodeTitle(name);
    }
    return std::nullopt;
}

SubInfo SubInfo::fromHeader(const std::optional<QString> &header)
{
    if (!header || header->isEmpty())
        return empty();
    QHash<QString, std::int64_t> values;
    for (const QStringView piece : QStringView(*header).split(u';')) {
        const auto parts = piece.split(u'=');
        if (parts.size() != 2)
            continue;
        bool ok = false;
        const std::int64_t value = parts[1].trimmed().toLongLong(&ok, 10);
        if (ok)
            values.insert(parts[0].trimmed().toString().toLower(), value);
    }
    SubInfo info;
    const std::int64_t expire = values.value(QStringLiteral("expire"), 0);
    if (expire >= 1) {
        // Beyond the calendar's range there is no usable expiry.
        const QDateTime when = QDateTime::fromSecsSinceEpoch(expire);
        if (when.isValid())
            info.expire = when;
    }
    info.total = values.value(QStringLiteral("total"), 0);
    info.used = saturatingAdd(values.value(QStringLiteral("upload"), 0),
                              values.value(QStringLiteral("download"), 0));
    return info;
}

} // namespace tarnel
