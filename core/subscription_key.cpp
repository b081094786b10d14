// From pasted text to the subscription token, and the device identity.
#include "core/preferences.h"
#include "core/subscription.h"
#include "core/subscription_text.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace tarnel {

namespace {

const QString kHwidKey = QStringLiteral("device_hwid");

QString removeFirstMatch(const QString &text, const QRegularExpression &re)
{
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return text;
    return text.left(m.capturedStart()) + text.mid(m.capturedEnd());
}

// Segments split before decoding, so that an encoded "/" stays inside its segment.
QStringList decodedPathSegments(const QUrl &url)
{
    QStringList segments;
    const QList<QByteArray> raw = url.path(QUrl::FullyEncoded).toUtf8().split('/');
    for (const QByteArray &piece : raw) {
        const QString segment = QUrl::fromPercentEncoding(piece);
        if (!segment.isEmpty())
            segments << segment;
    }
    return segments;
}

} // namespace

std::optional<QString> parseSubscriptionKey(const QString &input)
{
    // "." and "$" of the usual syntax: no line break matched, end means the very end.
    static const QRegularExpression deepLink(
        QStringLiteral("^(happ|incy|v2raytun|tarnel)://(add|import|install-sub)/?"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fragment(QStringLiteral("#[^\\n\\r\\x{2028}\\x{2029}]*\\z"));
    static const QRegularExpression query(QStringLiteral("\\?[^\\n\\r\\x{2028}\\x{2029}]*\\z"));
    static const QRegularExpression bareKey(QStringLiteral("\\A[A-Za-z0-9_\\-]{8,}\\z"));

    QString text = subtext::trim(input);
    if (text.isEmpty())
        return std::nullopt;
    text = removeFirstMatch(text, deepLink);
    text = removeFirstMatch(text, fragment);

    const QUrl url(text, QUrl::TolerantMode);
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
        const QStringList segments = decodedPathSegments(url);
        const qsizetype sub = segments.indexOf(QStringLiteral("sub"));
        if (sub >= 0 && sub + 1 < segments.size())
            return segments[sub + 1];
        if (!segments.isEmpty())
            return segments.last();
        return std::nullopt;
    }

    text = removeFirstMatch(text, query);
    if (bareKey.match(text).hasMatch())
        return text;
    return std::nullopt;
}

QCoro::Task<QString> deviceHwid(Preferences &prefs)
{
    const std::optional<QString> stored = co_await prefs.getString(kHwidKey);
    if (stored && !stored->isEmpty())
        co_return *stored;
    static constexpr char kDigits[] = "0123456789abcdef";
    QString hwid;
    hwid.reserve(32);
    for (int i = 0; i < 32; ++i)
        hwid += QLatin1Char(kDigits[QRandomGenerator::system()->bounded(16)]);
    co_await prefs.setString(kHwidKey, hwid);
    co_return hwid;
}

} // namespace tarnel
