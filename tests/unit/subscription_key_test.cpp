// From pasted text to the token, and the device identifier in the preferences.
#include "core/preferences.h"
#include "core/subscription.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnel;

namespace {

// One row of the parameterised table: a label printed on failure, the pasted text, and the token
// expected, where an empty optional means the text must be refused.
struct KeyCase {
    const char *name;
    QString text;
    std::optional<QString> token;
};

// Lets gtest print a row by its label rather than as a byte dump of the struct, so a failure names
// the case at once.
std::ostream &operator<<(std::ostream &os, const KeyCase &c)
{
    return os << c.name;
}

// Letters, digits, underscore and hyphen, ten characters long, so it passes the bare-key length
// check (the rows of 7 and 8 set the bound at eight) and can be embedded in every link form below.
const QString kToken = QStringLiteral("Ab3_-xYz9K");

class ParseSubscriptionKey : public testing::TestWithParam<KeyCase> {};

TEST_P(ParseSubscriptionKey, GivesTheToken)
{
    // The pasted text is streamed on failure because several rows differ only in invisible white
    // space or in a tail after the token.
    EXPECT_EQ(parseSubscriptionKey(GetParam().text), GetParam().token)
        << GetParam().text.toStdString();
}

// Shared expected value for the rows that must give no token.
const std::optional<QString> none;

// Per these rows, a bare key is trimmed, cut at "?" or "#", and needs eight or more of the same
// characters as kToken. A link gives the segment after its first "sub" or, failing that, its last
// non-empty segment, percent-decoded and unchecked for length, so ".../api/sub" gives "sub"
// itself. Deep links of other clients' schemes are matched case-insensitively and only at the very
// start. A link with an empty host is judged as a bare key instead, which its slashes fail.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseSubscriptionKey,
    testing::Values(
        KeyCase{"empty", "", none}, KeyCase{"white space only", " \t\r\n\u00a0\ufeff", none},
        KeyCase{"bare key of 7", "abcdefg", none}, KeyCase{"bare key of 8", "abcdefgh", "abcdefgh"},
        KeyCase{"bare key trimmed", "  \n" + kToken + " \ufeff", kToken},
        KeyCase{"bare key with a dot", "abcd.efgh", none},
        KeyCase{"bare key with a slash", "abcd/efgh", none},
        KeyCase{"bare key with query and fragment", kToken + "?ref=bot#Мой ключ", kToken},
        KeyCase{"bare key with a fragment alone", kToken + "#Мой ключ", kToken},
        KeyCase{"bare key with Cyrillic", "ключключключ", none},
        KeyCase{"line break inside", "abcdefgh\nijklmnop", none},
        KeyCase{"line break before a fragment", "abcdefgh#a\nb", none},
        KeyCase{"link /sub/", "https://sub.example.com/sub/" + kToken, kToken},
        KeyCase{"link with fragment",
                "https://sub.example.com/sub/" + kToken + "#%F0%9F%87%B3%F0%9F%87%B1 NL", kToken},
        KeyCase{"link with query", "https://sub.example.com/sub/" + kToken + "?format=json",
                kToken},
        KeyCase{"link /api/sub/", "https://sub.example.com/api/sub/" + kToken, kToken},
        KeyCase{"link first sub wins", "https://h.example/sub/first/sub/second", "first"},
        KeyCase{"link without sub", "https://h.example/profile/" + kToken, kToken},
        KeyCase{"link with trailing slash", "https://h.example/profile/" + kToken + "/", kToken},
        KeyCase{"link ending in sub", "https://h.example/api/sub", "sub"},
        KeyCase{"link ending in sub/", "https://h.example/api/sub/", "sub"},
        KeyCase{"link without path", "https://h.example", none},
        KeyCase{"link with root path only", "https://h.example/?x=1", none},
        KeyCase{"short token from a link is not checked", "https://h.example/sub/ab.c", "ab.c"},
        KeyCase{"link segment percent-decoded", "https://h.example/sub/a%2Fb%20c", "a/b c"},
        KeyCase{"happ deep link", "happ://add/https://h.example/sub/" + kToken, kToken},
        KeyCase{"incy deep link", "incy://add/https://h.example/sub/" + kToken, kToken},
        KeyCase{"v2raytun install-sub", "v2raytun://install-sub/https://h.example/sub/" + kToken,
                kToken},
        KeyCase{"deep link in upper case", "HAPP://ADD/https://h.example/sub/" + kToken, kToken},
        KeyCase{"own scheme with bare key", "tarnel://import/" + kToken, kToken},
        KeyCase{"own scheme without slash", "tarnel://import" + kToken, kToken},
        KeyCase{"deep link not at the start", "x happ://add/" + kToken, none},
        KeyCase{"scheme without host", "mailto:abcdefgh", none},
        KeyCase{"empty host falls to the key test", "file:///abcdefgh", none},
        // Only a URI reference as RFC 3986 writes it is a link: a garbled paste is no key.
        KeyCase{"link with a space", "https://h.example/sub/" + kToken + " x", none},
        KeyCase{"link with a line break inside",
                "https://h.example/sub/" + kToken + "\nhttps://h.example/sub/x", none},
        KeyCase{"link with a bad percent escape", "https://h.example/sub/%zz" + kToken, none},
        KeyCase{"link with a cut percent escape", "https://h.example/sub/" + kToken + "%4", none},
        KeyCase{"link with Cyrillic in its path", "https://h.example/sub/ключ" + kToken, none},
        KeyCase{"link with a bad port", "https://h.example:44x/sub/" + kToken, none},
        KeyCase{"link with a quote", "https://h.example/sub/\"" + kToken, none},
        KeyCase{"link with user, port and an odd query",
                "https://user:pw@h.example:8443/sub/" + kToken + "?a=b/c?d#x?y/z", kToken},
        KeyCase{"link to an IPv6 host", "https://[2001:db8::1]:443/sub/" + kToken, kToken},
        KeyCase{"link to an IPv6 host with a zone", "https://[fe80::1%25eth0]/sub/" + kToken,
                none}));

// The expected agent is built from kAppVersion rather than a literal, so a version change touches
// only the second expectation.
TEST(AppUserAgent, IsProductVersionAndWindows)
{
    EXPECT_EQ(kAppUserAgent, "Tarnel/" + std::string(kAppVersion) + " Windows");
    EXPECT_EQ(kAppVersion, "0.3.7");
}

// Each test gets its own temporary directory, which is removed afterwards, so one test's
// preferences file never feeds another.
class DeviceHwid : public testing::Test {
  protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("prefs.json")); }
};

// Three phases: the first call makes an identifier and later calls return it, a reopened store
// reads it back from disk, and removing the key makes the next call generate a different one.
TEST_F(DeviceHwid, MadeOnceKeptAndRemadeWhenDeleted)
{
    // \A and \z anchor the whole string: exactly 32 lowercase hex digits, with not even a trailing
    // newline allowed.
    static const QRegularExpression form(QStringLiteral("\\A[0-9a-f]{32}\\z"));
    Preferences prefs(path());
    const QString first = runSync(deviceHwid(prefs));
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    EXPECT_EQ(runSync(deviceHwid(prefs)), first);
    EXPECT_EQ(runSync(deviceHwid(prefs)), first);

    Preferences reopened(path()); // the identifier was written before the call returned
    // Reading the raw key "device_hwid" shows that the value lives in the file, not only in the
    // first Preferences object.
    EXPECT_EQ(reopened.string(QStringLiteral("device_hwid")), first);
    EXPECT_EQ(runSync(deviceHwid(reopened)), first);

    // The removal is awaited with runSync, so the next deviceHwid call sees the key already gone.
    runSync(reopened.remove(QStringLiteral("device_hwid")));
    const QString second = runSync(deviceHwid(reopened));
    EXPECT_TRUE(form.match(second).hasMatch());
    // Two independent draws of 32 hex digits agree by chance with odds of one in 2^128, so
    // equality would mean the old value was reused.
    EXPECT_NE(second, first);
}

TEST_F(DeviceHwid, StoredValueOfAnyFormIsKeptAndEmptyIsReplaced)
{
    Preferences prefs(path());
    // A stored value is returned as it stands even when it is not 32 hex digits; only an empty
    // string is replaced.
    runSync(prefs.setString(QStringLiteral("device_hwid"), QStringLiteral("legacy-ID")));
    EXPECT_EQ(runSync(deviceHwid(prefs)), QStringLiteral("legacy-ID"));
    runSync(prefs.setString(QStringLiteral("device_hwid"), QString()));
    EXPECT_EQ(runSync(deviceHwid(prefs)).size(), 32);
}

TEST_F(DeviceHwid, DigitsAreSpreadOverAllSixteen)
{
    // A weak or broken source shows as missing digits over a few hundred draws.
    QSet<QChar> seen;
    // Twenty identifiers give 640 hex digits; with a uniform source, the chance that any one digit
    // never appears is about 16·(15/16)^640, far below one in a million.
    for (int i = 0; i < 20; ++i) {
        Preferences prefs(dir.filePath(QStringLiteral("p%1.json").arg(i)));
        for (const QChar c : runSync(deviceHwid(prefs)))
            seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 16);
}

} // namespace
