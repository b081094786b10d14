// From pasted text to the subscription token, and the device identity.
#include "core/preference_keys.h"
#include "core/preferences.h"
#include "core/subscription.h"
#include "core/subscription_text.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace tarnel {

namespace {

// Only the leftmost match is cut out; text before and after it is joined unchanged, and the input
// comes back as it is when there is no match.
QString removeFirstMatch(const QString &text, const QRegularExpression &re)
{
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return text;
    return text.left(m.capturedStart()) + text.mid(m.capturedEnd());
}

// ---- URI references, strictly as RFC 3986 writes them ----

bool isAlpha(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isUnreserved(QChar c)
{
    return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool isSubDelim(QChar c)
{
    return QStringView(u"!$&'()*+,;=").contains(c);
}

// Every character of `part` is allowed by `allowed` or starts a percent escape of two hex
// digits.
template <class Allowed> bool consistsOf(QStringView part, Allowed allowed)
{
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (part[i] == u'%') {
            // A "%" needs two more characters, so "%4" at the end fails because i + 2 equals the
            // size. Skipping two places lands the loop after the escape.
            if (i + 2 >= part.size() || !isHexDigit(part[i + 1]) || !isHexDigit(part[i + 2]))
                return false;
            i += 2;
        } else if (part[i].unicode() > 0x7F || !allowed(part[i])) {
            return false;
        }
    }
    return true;
}

bool isPchar(QChar c)
{
    return isUnreserved(c) || isSubDelim(c) || c == u':' || c == u'@';
}

// A scheme starts with a letter and continues with letters, digits, "+", "-" or ".". An empty text
// before ":" is not a scheme.
bool isScheme(QStringView text)
{
    if (text.isEmpty() || !isAlpha(text[0]))
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return isAlpha(c) || isDigit(c) || c == u'+' || c == u'-' || c == u'.';
    });
}

bool isIpLiteral(QStringView inside)
{
    // IPvFuture needs "v", at least one hex digit, a ".", then at least one more character. That
    // is why dot must exceed 1 and must not be the last index.
    if (inside.startsWith(u'v') || inside.startsWith(u'V')) { // IPvFuture
        const qsizetype dot = inside.indexOf(u'.');
        return dot > 1 && std::all_of(inside.begin() + 1, inside.begin() + dot, isHexDigit) &&
               dot + 1 < inside.size() &&
               std::all_of(inside.begin() + dot + 1, inside.end(),
                           [](QChar c) { return isUnreserved(c) || isSubDelim(c) || c == u':'; });
    }
    // A zone ("%eth0") is no part of the grammar.
    return !inside.contains(u'%') &&
           QHostAddress(inside.toString()).protocol() == QAbstractSocket::IPv6Protocol;
}

// authority = [ userinfo "@" ] host [ ":" port ]; the host is returned through `host`.
bool isAuthority(QStringView authority, QStringView &host)
{
    // Userinfo is everything before the first "@". It may hold ":" and percent escapes.
    const qsizetype at = authority.indexOf(u'@');
    if (at >= 0) {
        if (!consistsOf(authority.first(at),
                        [](QChar c) { return isUnreserved(c) || isSubDelim(c) || c == u':'; }))
            return false;
        authority = authority.sliced(at + 1);
    }
    QStringView port;
    // A bracketed host keeps its brackets in `host`, and whatever follows "]" must be empty or
    // start a port.
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0 || !isIpLiteral(authority.sliced(1, close - 1)))
            return false;
        host = authority.first(close + 1);
        const QStringView rest = authority.sliced(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return false;
        // The port may be empty, as in "[::1]:". The final digit check passes an empty port.
        port = rest.mid(1);
    } else {
        const qsizetype colon = authority.indexOf(u':');
        // The host ends at the first ":", so a reg-name never holds one; an unbracketed IPv6
        // address fails here. An empty host is accepted and reported as empty.
        host = colon < 0 ? authority : authority.first(colon);
        port = colon < 0 ? QStringView() : authority.sliced(colon + 1);
        if (!consistsOf(host, [](QChar c) { return isUnreserved(c) || isSubDelim(c); }))
            return false;
    }
    return std::all_of(port.begin(), port.end(), isDigit);
}

// The parts of a URI reference that the key is read from.
struct UriReference {
    // Set only when a valid scheme precedes the first "/".
    bool hasScheme = false;
    // Views into the text given to parseUriReference, so that text must outlive the result.
    QStringView host; // empty without an authority
    QStringView path; // still percent-encoded
};

std::optional<UriReference> parseUriReference(QStringView text)
{
    const auto queryOrFragment = [](QChar c) { return isPchar(c) || c == u'/' || c == u'?'; };
    // The fragment is cut first because it may contain "?"; after that the query is cut, and it
    // may contain ":" and "/".
    const qsizetype hash = text.indexOf(u'#');
    if (hash >= 0) {
        if (!consistsOf(text.sliced(hash + 1), queryOrFragment))
            return std::nullopt;
        text = text.first(hash);
    }
    const qsizetype question = text.indexOf(u'?');
    if (question >= 0) {
        if (!consistsOf(text.sliced(question + 1), queryOrFragment))
            return std::nullopt;
        text = text.first(question);
    }
    UriReference uri;
    const qsizetype colon = text.indexOf(u':');
    const qsizetype slash = text.indexOf(u'/');
    // For example, "a:b/c" has a scheme "a", but in "a/b:c" the ":" comes after a slash and
    // belongs to the path.
    if (colon >= 0 && (slash < 0 || colon < slash)) {
        // Before any "/", a ":" ends a scheme; a relative reference has none there.
        if (!isScheme(text.first(colon)))
            return std::nullopt;
        uri.hasScheme = true;
        text = text.sliced(colon + 1);
    }
    if (text.startsWith(u"//")) {
        // The authority runs to the next "/" or to the end. With no "/" after it, the path is
        // empty.
        const qsizetype end = text.indexOf(u'/', 2);
        const QStringView authority = end < 0 ? text.sliced(2) : text.sliced(2, end - 2);
        if (!isAuthority(authority, uri.host))
            return std::nullopt;
        text = end < 0 ? QStringView() : text.sliced(end);
    }
    // Path characters are checked last, after the scheme and authority have been taken off the
    // front.
    if (!consistsOf(text, [](QChar c) { return isPchar(c) || c == u'/'; }))
        return std::nullopt;
    uri.path = text;
    return uri;
}

// Segments split before decoding, so that an encoded "/" stays inside its segment.
QStringList decodedPathSegments(QStringView path)
{
    QStringList segments;
    for (const QStringView piece : path.split(u'/')) {
        // The path has passed the ASCII-only check, so toLatin1 keeps every byte.
        // fromPercentEncoding then turns escapes such as "%2F" into characters inside this one
        // segment.
        const QString segment = QUrl::fromPercentEncoding(piece.toLatin1());
        // Empty pieces from a leading "/", "//" or a trailing "/" are dropped, so none can become
        // the key.
        if (!segment.isEmpty())
            segments << segment;
    }
    return segments;
}

} // namespace

// Returns the key from a pasted URL, deep link or bare token, or nullopt when none can be read.
// For example, a path of /api/sub/abc%2Fdef gives segments api, sub and abc/def, and the result is
// abc/def.
std::optional<QString> parseSubscriptionKey(const QString &input)
{
    // "." and "$" of the usual syntax: no line break matched, end means the very end.
    static const QRegularExpression deepLink(
        QStringLiteral("^(happ|incy|v2raytun|tarnel)://(add|import|install-sub)/?"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fragment(QStringLiteral("#[^\\n\\r\\x{2028}\\x{2029}]*\\z"));
    static const QRegularExpression query(QStringLiteral("\\?[^\\n\\r\\x{2028}\\x{2029}]*\\z"));
    // A bare key is at least eight characters of ASCII letters, digits, "_" or "-", filling the
    // whole text.
    static const QRegularExpression bareKey(QStringLiteral("\\A[A-Za-z0-9_\\-]{8,}\\z"));

    // Whitespace trimming here includes the byte-order mark, so a pasted BOM does not block the
    // anchored patterns.
    QString text = subtext::trim(input);
    if (text.isEmpty())
        return std::nullopt;
    // A deep-link prefix is removed so that the URL or key it wraps is read on its own.
    text = removeFirstMatch(text, deepLink);
    // Only a fragment that runs to the very end without a line break is removed.
    text = removeFirstMatch(text, fragment);

    const std::optional<UriReference> uri = parseUriReference(text);
    // Only an absolute reference with a non-empty host counts as a link. A relative reference or a
    // bare word falls through to the bare-key test.
    if (uri && uri->hasScheme && !uri->host.isEmpty()) {
        const QStringList segments = decodedPathSegments(uri->path);
        // The segment right after the first "sub" wins. If "sub" is the last segment, the last
        // segment is taken instead, which is "sub" itself.
        const qsizetype sub = segments.indexOf(QStringLiteral("sub"));
        if (sub >= 0 && sub + 1 < segments.size())
            return segments[sub + 1];
        if (!segments.isEmpty())
            return segments.last();
        return std::nullopt;
    }

    // The query is removed only on the bare-key path; a link had its query cut off inside
    // parseUriReference.
    text = removeFirstMatch(text, query);
    if (bareKey.match(text).hasMatch())
        return text;
    return std::nullopt;
}

// Returns the stored device identifier, or creates and stores one the first time it is needed.
QCoro::Task<QString> deviceHwid(Preferences &prefs)
{
    const std::optional<QString> stored = co_await prefs.getString(prefkey::deviceHwid);
    // An empty stored value is treated as absent and replaced.
    if (stored && !stored->isEmpty())
        co_return *stored;
    static constexpr char kDigits[] = "0123456789abcdef";
    QString hwid;
    hwid.reserve(32);
    // Draws 32 characters of lowercase hex from the system random generator, one nibble per
    // character.
    for (int i = 0; i < 32; ++i)
        hwid += QLatin1Char(kDigits[QRandomGenerator::system()->bounded(16)]);
    // Saved before it is returned, so later calls read the same value.
    co_await prefs.setString(prefkey::deviceHwid, hwid);
    co_return hwid;
}

} // namespace tarnel
