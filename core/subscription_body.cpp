// Parsing a subscription download: the body into nodes or a notice, the usage header into
// figures.
#include "core/json_read.h"
#include "core/subscription.h"
#include "core/subscription_text.h"

#include <QHash>
#include <QStringView>

#include <array>
#include <limits>
#include <string_view>
#include <utility>

namespace tarnel {

namespace {

// One symbol of RFC 4648 Base64, either alphabet: its value, or what else it is.
constexpr int kPad = -1;
constexpr int kNotBase64 = -2;
constexpr int kSkipped = -3; // white space

constexpr std::array<int, 128> base64Table()
{
    std::array<int, 128> table{};
    for (int &entry : table)
        entry = kNotBase64;
    for (int i = 0; i < 26; ++i) {
        table['A' + i] = i;
        table['a' + i] = 26 + i;
    }
    for (int i = 0; i < 10; ++i)
        table['0' + i] = 52 + i;
    table['+'] = table['-'] = 62;
    table['/'] = table['_'] = 63;
    table['='] = kPad;
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'})
        table[int(c)] = kSkipped;
    return table;
}

// RFC 4648 with padding required, the standard and the URL-safe alphabet both accepted, white
// space anywhere dropped. Decoded in one pass straight from the text: bodies of several
// megabytes come this way.
std::optional<QByteArray> decodeBase64(QStringView text)
{
    static constexpr std::array<int, 128> kTable = base64Table();
    QByteArray bytes(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    char *out = bytes.data();
    unsigned group = 0; // sextets of the open group
    int inGroup = 0;
    int padding = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const int value = u < 128 ? kTable[u] : (subtext::isSpace(c) ? kSkipped : kNotBase64);
        if (value == kSkipped)
            continue;
        if (value == kNotBase64 || (padding > 0 && value != kPad))
            return std::nullopt;
        if (value == kPad) {
            // At most two, closing a group that holds two or three symbols.
            if (++padding > 2 || inGroup + padding > 4 || inGroup < 2)
                return std::nullopt;
            continue;
        }
        group = group << 6 | unsigned(value);
        if (++inGroup == 4) {
            *out++ = char(group >> 16);
            *out++ = char(group >> 8);
            *out++ = char(group);
            group = 0;
            inGroup = 0;
        }
    }
    if (padding > 0) {
        if (inGroup + padding != 4)
            return std::nullopt;
        group <<= 6 * padding;
        *out++ = char(group >> 16);
        if (inGroup == 3)
            *out++ = char(group >> 8);
    } else if (inGroup != 0) {
        return std::nullopt;
    }
    bytes.truncate(out - bytes.data());
    return bytes;
}

std::optional<QString> decodeStrictUtf8(const QByteArray &bytes)
{
    if (!subtext::isValidUtf8(bytes))
        return std::nullopt;
    return QString::fromUtf8(bytes);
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

// Ids made unique as "append '+' while the id is taken", without trying the pluses one by one
// (thousands of nodes under one name would cost cubic time). An id is its stem (the text
// without trailing '+') and a count of '+'; per stem, every count taken points on to a count
// not yet known to be taken, and the chains are shortened as they are walked.
class UniqueIds {
  public:
    QString take(const QString &remark)
    {
        qsizetype stem = remark.size();
        while (stem > 0 && remark[stem - 1] == u'+')
            --stem;
        QHash<qsizetype, qsizetype> &next = m_taken[remark.left(stem)];
        const qsizetype wanted = remark.size() - stem;
        const qsizetype count = firstFree(next, wanted);
        next.insert(count, count + 1);
        return remark + QString(count - wanted, u'+');
    }

  private:
    static qsizetype firstFree(QHash<qsizetype, qsizetype> &next, qsizetype from)
    {
        qsizetype free = from;
        for (auto it = next.constFind(free); it != next.cend(); it = next.constFind(free))
            free = *it;
        while (from != free) {
            qsizetype &link = next[from];
            from = std::exchange(link, free);
        }
        return free;
    }

    QHash<QString, QHash<qsizetype, qsizetype>> m_taken;
};

// The nodes of a body that is a JSON array, in UTF-8.
QList<VNode> nodesFromArray(std::string_view utf8)
{
    Json array;
    try {
        array = readJson(utf8);
    } catch (const JsonFormatError &e) {
        throw SubscriptionFormatError(std::string("subscription body is not valid JSON: ") +
                                      e.what());
    }
    QList<VNode> nodes;
    UniqueIds ids;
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
        nodes.append(VNode{ids.take(remark), cleanNodeTitle(remark), std::move(element)});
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
    const QStringView text = subtext::trimmed(body);
    if (text.startsWith(u'[')) {
        const QByteArray utf8 = text.toUtf8();
        result.nodes = nodesFromArray(std::string_view(utf8.constData(), size_t(utf8.size())));
        return result;
    }
    // Base64 is decoded to bytes and read as JSON from there: the decoded text never goes
    // through UTF-16 and back.
    const auto bytes = text.startsWith(u'{') ? std::nullopt : decodeBase64(text);
    if (bytes && subtext::isValidUtf8(*bytes)) {
        const QByteArrayView decoded = subtext::trimmedUtf8(*bytes);
        if (decoded.startsWith('['))
            result.nodes = nodesFromArray(std::string_view(decoded.data(), size_t(decoded.size())));
        else
            result.notice = _noticeFromLinks(QString::fromUtf8(decoded));
        return result;
    }
    result.notice = _noticeFromLinks(text.toString());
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
