// Subscription bodies and usage headers into nodes and figures; node properties, ordering
// and the cached forms.
#include "core/subscription.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tarnel;

namespace {

const QString kNL = QStringLiteral("\U0001F1F3\U0001F1F1"); // flag of the Netherlands
// The regional-indicator pair for DE, as the countryFromRemark test below confirms.
const QString kDE = QStringLiteral("\U0001F1E9\U0001F1EA");
// The regional-indicator pair for FI, as the Finland checks below confirm.
const QString kFI = QStringLiteral("\U0001F1EB\U0001F1EE");

// Collects each node's id in order, so a whole parse result compares against one list.
QStringList ids(const QList<VNode> &nodes)
{
    QStringList out;
    for (const VNode &n : nodes)
        out << n.id;
    return out;
}

// Same as ids, for the cleaned titles.
QStringList titles(const QList<VNode> &nodes)
{
    QStringList out;
    for (const VNode &n : nodes)
        out << n.title;
    return out;
}

// Most tests parse a body alone, so the usage header defaults to absent.
SubscriptionResult parse(const QString &body, std::optional<QString> header = std::nullopt)
{
    return parseSubscriptionBody(body, header);
}

// Encodes the data, then breaks it into lines of width characters that each end in CRLF, the last
// line included, as MIME-style base64 bodies arrive.
QString base64Lines(const QByteArray &data, int width = 76)
{
    const QByteArray encoded = data.toBase64();
    QString out;
    for (qsizetype i = 0; i < encoded.size(); i += width)
        out += QString::fromLatin1(encoded.mid(i, width)) + QStringLiteral("\r\n");
    return out;
}

// Three nodes: the first carries a full outbound config, the second repeats its remark so it must
// receive a "+" id, and the third has another flag and a multi-word name.
const QByteArray kArray =
    QStringLiteral(
        R"([{"remarks":"%1 Амстердам","outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"nl.example","port":443}]}}]},)"
        R"({"remarks":"%1 Амстердам"}, {"remarks":"%2 Берлин улица"}])")
        .arg(kNL, kDE)
        .toUtf8();

// ---- parseSubscriptionBody ----

TEST(ParseBody, NodeArrayKeepsOrderAndConfigAndMakesIdsUnique)
{
    const auto r = parse(QString::fromUtf8(kArray));
    // Ids keep the raw remark, flag included, and are made unique; titles drop the flag, so the
    // two Amsterdam nodes share a title but not an id.
    EXPECT_EQ(ids(r.nodes),
              QStringList({kNL + " Амстердам", kNL + " Амстердам+", kDE + " Берлин улица"}));
    EXPECT_EQ(titles(r.nodes), QStringList({"Амстердам", "Амстердам", "Берлин улица"}));
    EXPECT_EQ(r.nodes[0].country(), QStringLiteral("NL"));
    EXPECT_EQ(r.nodes[1].country(), QStringLiteral("NL"));
    EXPECT_EQ(r.notice, std::nullopt);
    // The configuration is the element itself, member order included.
    EXPECT_EQ(r.nodes[0].config.dump(), Json::parse(kArray.toStdString())[0].dump());
    // The first key is "remarks" only if the Json type keeps insertion order; a sorted object
    // would put "outbounds" first.
    EXPECT_EQ(r.nodes[0].config.begin().key(), "remarks");
}

TEST(ParseBody, RemarksPositionsAndTestNodes)
{
    // Non-objects (1, 2, "s") yield no node but still count positions. An object without a string
    // remark is named "Узел" plus its 1-based position, so {} is 3 and the null remark 7. Remarks
    // containing "Test-" are dropped, but lowercase "test-ok" is kept, and the number 42 becomes
    // the text "42".
    const auto r = parse(QStringLiteral(
        R"([1, 2, {}, {"remarks":"A"}, {"remarks":"A"}, {"remarks":"A"}, {"remarks":null},)"
        R"( {"remarks":"Test-1"}, {"remarks":"x Test-y"}, {"remarks":"test-ok"}, {"remarks":42}, "s"])"));
    EXPECT_EQ(ids(r.nodes), QStringList({"Узел 3", "A", "A+", "A++", "Узел 7", "test-ok", "42"}));
    EXPECT_EQ(titles(r.nodes), QStringList({"Узел 3", "A", "A", "A", "Узел 7", "test-ok", "42"}));
}

TEST(ParseBody, UniqueIdsNeverCollideWithALaterRemark)
{
    // The third remark is literally "A+", which the second "A" has already taken, so it moves on
    // to "A++".
    const auto r = parse(QStringLiteral(R"([{"remarks":"A"},{"remarks":"A"},{"remarks":"A+"}])"));
    EXPECT_EQ(ids(r.nodes), QStringList({"A", "A+", "A++"}));
}

// Each id is its remark with "+" appended while the id is taken, whatever the order in which
// remarks that already end in "+" arrive.
TEST(ParseBody, UniqueIdsAppendPlusesPastEveryTakenId)
{
    // Trace of "a gap is filled": "A++" is taken first, the first "A" stays "A", the second takes
    // the free "A+", and the third finds both "A+" and "A++" taken and becomes "A+++". Ids are
    // case-sensitive, so "a" and "A" never clash.
    struct Case {
        const char *name;
        QStringList remarks;
        QStringList ids;
    } cases[] = {
        {"the made-unique form comes first", {"A+", "A", "A"}, {"A+", "A", "A++"}},
        {"the made-unique form in between", {"A", "A+", "A"}, {"A", "A+", "A++"}},
        {"a gap is filled", {"A++", "A", "A", "A"}, {"A++", "A", "A+", "A+++"}},
        {"a remark ending in pluses grows from its own end",
         {"A", "A+", "A+", "A", "A++"},
         {"A", "A+", "A++", "A+++", "A++++"}},
        {"empty names and pluses alone", {"", "+", "", ""}, {"", "+", "++", "+++"}},
        {"a plus inside belongs to the name", {"A+B", "A+B", "A"}, {"A+B", "A+B+", "A"}},
        {"names differing only in trailing pluses and case",
         {"a", "A", "a+", "a"},
         {"a", "A", "a+", "a++"}},
    };
    for (const Case &c : cases) {
        // The body is built with the Json library so every remark is escaped correctly instead of
        // being spliced into text.
        Json body = Json::array();
        for (const QString &remark : c.remarks)
            body.push_back({{"remarks", remark.toStdString()}});
        EXPECT_EQ(ids(parse(QString::fromStdString(body.dump())).nodes), c.ids) << c.name;
    }
}

// A row of the body table: label, body text, the node ids expected and the notice expected.
struct BodyCase {
    const char *name;
    QString body;
    QStringList ids;
    std::optional<QString> notice;
};

std::ostream &operator<<(std::ostream &os, const BodyCase &c)
{
    return os << c.name;
}

class ParseBodyForms : public testing::TestWithParam<BodyCase> {};

TEST_P(ParseBodyForms, GiveNodesOrNotice)
{
    const auto r = parse(GetParam().body);
    EXPECT_EQ(ids(r.nodes), GetParam().ids);
    EXPECT_EQ(r.notice, GetParam().notice);
}

// Two nodes in a small array, reused as plain text, as line-wrapped base64 and as unpadded base64.
const QByteArray kSmall = R"([{"remarks":"Один"}, {"remarks":"Два"}])"; // Base64 ends in "=="
// Fed to the parser in the URL-safe base64 alphabet, so that alphabet must be accepted.
const QByteArray kSmallUrlSafe = QByteArray(R"([{"remarks":"~~~"}])");

// Per these rows, an empty or blank body gives neither nodes nor a notice. Base64 is decoded only
// when padded, and only if it yields valid UTF-8. A body of share links gives no nodes, and its
// notice is the first line whose "#" fragment decodes to non-empty text. A single JSON object is
// never parsed, so everything after its "#" becomes the notice, the closing quote and brace
// included. A fragment made only of flags gives an empty notice, not an absent one.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ParseBodyForms,
    testing::Values(
        BodyCase{"empty", "", {}, std::nullopt},
        BodyCase{"white space", " \r\n\t\ufeff ", {}, std::nullopt},
        BodyCase{"empty array", "[]", {}, std::nullopt},
        BodyCase{"array after BOM and spaces",
                 "\ufeff \n" + QString::fromUtf8(kSmall) + "\n",
                 {"Один", "Два"},
                 std::nullopt},
        BodyCase{"base64 with line breaks", base64Lines(kSmall), {"Один", "Два"}, std::nullopt},
        BodyCase{"base64 without padding is not decoded",
                 QString::fromLatin1(kSmall.toBase64(QByteArray::OmitTrailingEquals)),
                 {},
                 std::nullopt},
        BodyCase{"url-safe base64",
                 QString::fromLatin1(kSmallUrlSafe.toBase64(QByteArray::Base64UrlEncoding)),
                 {"~~~"},
                 std::nullopt},
        BodyCase{"base64 of invalid UTF-8 is not decoded",
                 QString::fromLatin1(QByteArray("[\xff]").toBase64()),
                 {},
                 std::nullopt},
        BodyCase{
            "base64 of links",
            QString::fromLatin1(
                QByteArray("vless://u@h:443?x=1#%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82").toBase64()),
            {},
            QStringLiteral("Привет")},
        BodyCase{
            "single object never decoded", R"({"msg":"a#Hello"})", {}, QStringLiteral("Hello\"}")},
        BodyCase{"links: Russian word and flag",
                 "vless://id@h:443?type=tcp#%D0%9C%D0%B8%D1%80%20%F0%9F%87%B7%F0%9F%87%BA\n",
                 {},
                 QStringLiteral("Мир")},
        BodyCase{
            "links: first named line wins, CR trimmed",
            "vless://a@h:1\r\nvless://b@h:2#%20\r\nvless://c@h:3#Second+one\r\nvless://d@h:4#%zz",
            {},
            QStringLiteral("Second+one")},
        BodyCase{"links: name of flags only is empty text",
                 "ss://x@h:1#%F0%9F%87%B7%F0%9F%87%BA",
                 {},
                 QString()},
        BodyCase{"plain message without #", "Подписка истекла", {}, std::nullopt}));

// A body that starts as an array but does not parse, and a link whose fragment is not valid
// percent-encoded UTF-8 (a bad or cut escape, raw non-ASCII, an invalid byte sequence), throws
// instead of returning an empty result.
TEST(ParseBody, BrokenArrayAndBadLinkNamesRaise)
{
    for (const QString &body :
         {QStringLiteral("[{\"remarks\":"), QStringLiteral("[1,]"), QStringLiteral("[] trailing"),
          QStringLiteral("vless://a@h:1#%zz"), QStringLiteral("vless://a@h:1#%4"),
          QStringLiteral("vless://a@h:1#Мир"), QStringLiteral("vless://a@h:1#%C3%28"),
          QStringLiteral("a\nb#\U0001F600")})
        EXPECT_THROW(parse(body), SubscriptionFormatError) << body.toStdString();
    // The error never quotes the body: a broken body may carry node credentials.
    try {
        // The array is missing a comma, so parsing fails while the credential-like value sits
        // inside the body.
        parse(QStringLiteral(R"([{"id":"secret-uuid-1234" "x"}])"));
        // Reached only if nothing was thrown.
        FAIL();
    } catch (const SubscriptionFormatError &e) {
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
}

TEST(ParseBody, NoticeUsesTheHeaderToo)
{
    // The header is read into info whatever form the body takes; a link body still gives its
    // notice beside it.
    const auto r = parse(QStringLiteral("vless://a@h:1#Hi"), QStringLiteral("total=5"));
    EXPECT_EQ(r.info.total, 5);
    EXPECT_EQ(r.notice, QStringLiteral("Hi"));
}

// ---- Titles and countries ----

TEST(CleanNodeTitle, DropsFlagLettersAndTrims)
{
    // Regional-indicator letters are removed wherever they stand and the result is trimmed; other
    // emoji stay.
    EXPECT_EQ(cleanNodeTitle(kNL + " Амстердам " + kDE), QStringLiteral("Амстердам"));
    EXPECT_EQ(cleanNodeTitle(QStringLiteral(" A\U0001F1E6B\U0001F600 ")),
              QStringLiteral("AB\U0001F600"));
    // U+1F1E5 and U+1F200 lie just outside the indicator range U+1F1E6 to U+1F1FF, so nothing here
    // is removed.
    EXPECT_EQ(cleanNodeTitle(QStringLiteral("\U0001F1E5x\U0001F200")),
              QStringLiteral("\U0001F1E5x\U0001F200"));
    // A title made only of flag letters cleans to an empty string.
    EXPECT_EQ(cleanNodeTitle(kFI), QString());
}

TEST(CountryFromRemark, OnlyExactlyTwoFlagLetters)
{
    // Each indicator letter maps to A–Z, so U+1F1E6 U+1F1FF gives "AZ". A lone letter or four
    // letters give nothing, as do the plain Latin letters "FI".
    EXPECT_EQ(countryFromRemark(kDE + " Берлин"), QStringLiteral("DE"));
    EXPECT_EQ(countryFromRemark(QStringLiteral("\U0001F1E6\U0001F1FF")), QStringLiteral("AZ"));
    EXPECT_EQ(countryFromRemark(QStringLiteral("Берлин")), std::nullopt);
    EXPECT_EQ(countryFromRemark(QStringLiteral("\U0001F1E9 Берлин")), std::nullopt);
    EXPECT_EQ(countryFromRemark(kDE + kNL), std::nullopt);
    EXPECT_EQ(countryFromRemark(QStringLiteral("Finland FI")), std::nullopt);
}

// ---- SubInfo ----

TEST(SubInfoHeader, ReadsPiecesInAnyFormAndIgnoresTheRest)
{
    // Used is upload plus download (100 + 50 = 150); expire=0 gives no expiry.
    const auto plain =
        SubInfo::fromHeader(QStringLiteral("upload=100; download=50; total=1000; expire=0"));
    EXPECT_EQ(plain.used, 150);
    EXPECT_EQ(plain.total, 1000);
    EXPECT_EQ(plain.expire, std::nullopt);

    // Keys ignore case and may have spaces around "=". The unreadable upload is skipped, so used
    // is download alone (7). The 1700000000 seconds are 2023-11-14 22:13:20 UTC, returned in local
    // time.
    const auto loose =
        SubInfo::fromHeader(QStringLiteral("Total = 2048;expire=1700000000;upload=x;download=7"));
    EXPECT_EQ(loose.total, 2048);
    EXPECT_EQ(loose.used, 7);
    ASSERT_TRUE(loose.expire);
    EXPECT_EQ(loose.expire->toUTC(), QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC));
    EXPECT_EQ(loose.expire->timeSpec(), Qt::LocalTime);

    // A fractional expire is ignored, and so is "total=1=2" with its extra "=". A later duplicate
    // key overrides an earlier one, so TOTAL=10 wins. An upload beyond the 64-bit range is
    // ignored, leaving used at 0, and unknown keys and empty pieces are skipped.
    const auto odd = SubInfo::fromHeader(QStringLiteral(
        "expire=1.5e9; total=1=2; total=9; TOTAL=10; upload=99999999999999999999; foo=3; ;"));
    EXPECT_EQ(odd.expire, std::nullopt);
    EXPECT_EQ(odd.total, 10);
    EXPECT_EQ(odd.used, 0);

    // A negative total is kept as written, while a negative expire gives no expiry.
    EXPECT_EQ(SubInfo::fromHeader(QStringLiteral("expire=-5; total=-1")).total, -1);
    EXPECT_EQ(SubInfo::fromHeader(QStringLiteral("expire=-5")).expire, std::nullopt);
    // Both an absent header and an empty one give the all-empty SubInfo.
    for (const auto &h : {std::optional<QString>(), std::optional(QString())}) {
        const auto e = SubInfo::fromHeader(h);
        EXPECT_EQ(e.expire, std::nullopt);
        EXPECT_EQ(e.total, 0);
        EXPECT_EQ(e.used, 0);
    }
}

TEST(SubInfoHeader, ExtremeFiguresDoNotOverflow)
{
    // Upload plus download is twice the 64-bit maximum, so used must stop at the maximum instead
    // of wrapping negative.
    const auto big = SubInfo::fromHeader(QStringLiteral(
        "upload=9223372036854775807; download=9223372036854775807; expire=9223372036854775807"));
    EXPECT_EQ(big.used, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(big.expire, std::nullopt); // beyond any calendar
}

TEST(SubInfoDays, CountsStartedDaysAndExpiry)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    // Builds a SubInfo that expires secs after now, with zero total and zero used.
    const auto at = [&](qint64 secs) { return SubInfo{now.addSecs(secs), 0, 0}; };
    // Started days are counted: 1 s and exactly 86400 s give 1, and 86401 s gives 2. At or past
    // the moment of expiry the count is 0, but expired holds only once that moment is strictly
    // past.
    EXPECT_EQ(at(1).daysLeft(now), 1);
    EXPECT_EQ(at(86400).daysLeft(now), 1);
    EXPECT_EQ(at(86401).daysLeft(now), 2);
    EXPECT_FALSE(at(1).expired(now));
    EXPECT_EQ(at(0).daysLeft(now), 0);
    EXPECT_FALSE(at(0).expired(now));
    EXPECT_EQ(at(-3).daysLeft(now), 0);
    EXPECT_TRUE(at(-3).expired(now));
    // Part of a second left still truncates to zero whole seconds.
    const SubInfo soon{now.addMSecs(999), 0, 0};
    EXPECT_EQ(soon.daysLeft(now), 0);
    EXPECT_FALSE(soon.expired(now));
    // Without an expiry there is no day count and the subscription never expires.
    EXPECT_EQ(SubInfo{}.daysLeft(now), std::nullopt);
    EXPECT_FALSE(SubInfo{}.expired(now));
}

TEST(SubInfoDays, FarApartTimesDoNotOverflow)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    // A millisecond count near the 64-bit minimum; the ASSERT makes sure QDateTime still treats it
    // as valid before the checks rely on it.
    const QDateTime ancient = QDateTime::fromMSecsSinceEpoch(-9'223'372'036'816'877'302);
    ASSERT_TRUE(ancient.isValid());
    const SubInfo longGone{ancient, 0, 0};
    EXPECT_TRUE(longGone.expired(now));
    EXPECT_EQ(longGone.daysLeft(now), 0);
    const SubInfo tomorrow{now.addSecs(86400), 0, 0};
    // Seen from the ancient moment, an expiry one day after now is a huge positive count rather
    // than a wrapped negative.
    EXPECT_GT(*tomorrow.daysLeft(ancient), 0);
}

TEST(SubInfoCache, RoundTripsToTheMillisecondAndChecksTypes)
{
    const SubInfo info{QDateTime::fromMSecsSinceEpoch(1'700'000'000'123), 1000, 150};
    const Json j = info.toJson();
    // Expire is written as milliseconds since the epoch, so the .123 survives the round trip.
    EXPECT_EQ(j.dump(), R"({"expire":1700000000123,"total":1000,"used":150})");
    const SubInfo back = SubInfo::fromJson(j);
    EXPECT_EQ(back.expire->toMSecsSinceEpoch(), 1'700'000'000'123);
    EXPECT_EQ(back.total, 1000);
    EXPECT_EQ(back.used, 150);

    // An empty SubInfo writes a null expire and zero figures, and a null read back gives the
    // default.
    EXPECT_EQ(SubInfo{}.toJson().dump(), R"({"expire":null,"total":0,"used":0})");
    const SubInfo sparse = SubInfo::fromJson(Json::parse(R"({"total":null})"));
    EXPECT_EQ(sparse.expire, std::nullopt);
    EXPECT_EQ(sparse.total, 0);
    // A wrong type, a fraction, 2^64−1 (above the signed 64-bit maximum) and a non-object all
    // raise CachedFormError instead of being coerced.
    for (const char *bad : {R"({"expire":"1"})", R"({"expire":1.5})", R"({"total":"5"})",
                            R"({"used":true})", R"({"used":18446744073709551615})", "[]"})
        EXPECT_THROW(SubInfo::fromJson(Json::parse(bad)), CachedFormError) << bad;
}

// The header gives expiries from one second after the epoch on; a cache holding anything
// before that is damaged.
TEST(SubInfoCache, ExpiriesBeforeWhatTheHeaderGivesAreRefused)
{
    // -1, 0 and 999 ms are all before the one-second mark. The last text is not a usable cache
    // either, and must surface as the same error.
    for (const char *bad : {R"({"expire":-9223372036816877302})", R"({"expire":-1})",
                            R"({"expire":0})", R"({"expire":999})", R"({"x":[[1e999]]})"})
        EXPECT_THROW(infoFromCache(QString::fromLatin1(bad)), CachedFormError) << bad;
    // Exactly 1000 ms, one second after the epoch, is the earliest expiry accepted.
    EXPECT_EQ(infoFromCache(QStringLiteral(R"({"expire":1000})")).expire->toMSecsSinceEpoch(),
              1000);
}

// ---- VNode ----

VNode node(QString title, Json config = Json::object())
{
    // Uses the title as both id and title, with an empty config unless one is given.
    return VNode{title, title, std::move(config)};
}

TEST(VNodeProperties, StreetAutoAndFinlandFollowTitleAndRemark)
{
    // Per these rows, isStreet matches the word "улица" in any case but not "Улицы", and isAuto
    // matches "Авто-выбор" but not bare "авто".
    EXPECT_TRUE(node(QStringLiteral("Москва УЛИЦА 2")).isStreet());
    EXPECT_TRUE(node(QStringLiteral("улица")).isStreet());
    EXPECT_FALSE(node(QStringLiteral("Улицы")).isStreet());
    EXPECT_TRUE(node(QStringLiteral("Авто-выбор")).isAuto());
    EXPECT_FALSE(node(QStringLiteral("авто")).isAuto());

    // The country comes from the configuration's remark, never from the title.
    EXPECT_EQ(node(kFI + " Хельсинки").country(), std::nullopt);
    const VNode fi =
        node(QStringLiteral("Хельсинки"), {{"remarks", (kFI + " Хельсинки").toStdString()}});
    EXPECT_EQ(fi.country(), QStringLiteral("FI"));
    EXPECT_TRUE(fi.isFinland());
    // A remark that is not a string gives no country, so the node is not Finnish.
    EXPECT_FALSE(node(QStringLiteral("x"), {{"remarks", 5}}).isFinland());
}

// The config is raw JSON text, parsed within the test itself.
struct EndpointCase {
    const char *name;
    const char *config;
    std::optional<Endpoint> endpoint;
};

std::ostream &operator<<(std::ostream &os, const EndpointCase &c)
{
    return os << c.name;
}

class VNodeEndpoint : public testing::TestWithParam<EndpointCase> {};

TEST_P(VNodeEndpoint, FirstUsableServer)
{
    EXPECT_EQ(node(QStringLiteral("n"), Json::parse(GetParam().config)).endpoint(),
              GetParam().endpoint);
}

// Outbounds are scanned in order. Within one, vnext is used if it is an array, and servers only if
// vnext is absent or null; a vnext of any other type ends the search empty. Only the first server
// of a list counts: one lacking an integer port gives nothing even if a later one is fine. An
// empty list moves on to the next outbound.
INSTANTIATE_TEST_SUITE_P(
    Configs, VNodeEndpoint,
    testing::Values(
        EndpointCase{
            "second outbound with vnext",
            R"({"outbounds":[{"protocol":"freedom"},{"settings":{"vnext":[{"address":"h","port":443}]}}]})",
            Endpoint{"h", 443}},
        EndpointCase{
            "servers when vnext absent",
            R"({"outbounds":[{"settings":{"servers":[{"address":"s","port":8388},{"address":"t","port":1}]}}]})",
            Endpoint{"s", 8388}},
        EndpointCase{
            "servers when vnext null",
            R"({"outbounds":[{"settings":{"vnext":null,"servers":[{"address":"s","port":1}]}}]})",
            Endpoint{"s", 1}},
        EndpointCase{
            "vnext not an array does not fall back",
            R"({"outbounds":[{"settings":{"vnext":{},"servers":[{"address":"s","port":1}]}}]})",
            std::nullopt},
        EndpointCase{"port as text",
                     R"({"outbounds":[{"settings":{"vnext":[{"address":"h","port":"443"}]}}]})",
                     std::nullopt},
        EndpointCase{"port as fraction",
                     R"({"outbounds":[{"settings":{"vnext":[{"address":"h","port":443.5}]}}]})",
                     std::nullopt},
        EndpointCase{
            "empty vnext then a usable outbound",
            R"({"outbounds":[{"settings":{"vnext":[]}},{"settings":{"servers":[{"address":"b","port":2}]}}]})",
            Endpoint{"b", 2}},
        EndpointCase{
            "first server unusable",
            R"({"outbounds":[{"settings":{"vnext":[{"address":"h"},{"address":"i","port":3}]}}]})",
            std::nullopt},
        EndpointCase{"outbounds not an array", R"({"outbounds":{"settings":{}}})", std::nullopt},
        EndpointCase{"no outbounds", R"({})", std::nullopt}));

TEST(VNodeCache, RoundTripKeepsMemberOrderAndChecksTypes)
{
    // Members are out of alphabetical order, so a store that sorted keys would change the dump.
    const Json config = Json::parse(R"({"remarks":"z","outbounds":[],"b":1,"a":{"y":1,"x":2}})");
    const VNode n{QStringLiteral("id+"), QStringLiteral("t"), config};
    const Json j = n.toJson();
    EXPECT_EQ(
        j.dump(),
        R"({"id":"id+","title":"t","config":{"remarks":"z","outbounds":[],"b":1,"a":{"y":1,"x":2}}})");
    const VNode back = VNode::fromJson(Json::parse(j.dump()));
    EXPECT_EQ(back.id, n.id);
    EXPECT_EQ(back.title, n.title);
    EXPECT_EQ(back.config.dump(), config.dump());
    // A missing or wrongly typed id, title or config, an array config and a non-object all raise
    // CachedFormError.
    for (const char *bad :
         {R"({"title":"t","config":{}})", R"({"id":1,"title":"t","config":{}})",
          R"({"id":"i","title":null,"config":{}})", R"({"id":"i","title":"t","config":[]})",
          R"({"id":"i","title":"t"})", R"("x")"})
        EXPECT_THROW(VNode::fromJson(Json::parse(bad)), CachedFormError) << bad;
}

// ---- Ordering ----

VNode classified(const char *id, bool street, bool finland)
{
    // Street-ness comes from " Улица" added to the title and Finland-ness from a Finnish flag in
    // the remark; F2 is both.
    Json config = Json::object();
    if (finland)
        config["remarks"] = (kFI + " x").toStdString();
    return VNode{id,
                 street ? QStringLiteral("%1 Улица").arg(QString::fromLatin1(id))
                        : QString::fromLatin1(id),
                 config};
}

TEST(AutoOrder, HomeFirstThenStreetThenRestThenFinland)
{
    const QList<VNode> nodes{classified("H1", false, false), classified("S1", true, false),
                             classified("F1", false, true),  classified("H2", false, false),
                             classified("H3", false, false), classified("S2", true, false),
                             classified("H4", false, false), classified("F2", true, true)};
    // With streets, two home nodes come first, then the streets, then the remaining home nodes,
    // then Finland. F2, though a street, is placed with Finland.
    EXPECT_EQ(ids(autoOrder(nodes, true)),
              QStringList({"H1", "H2", "S1", "S2", "H3", "H4", "F1", "F2"}));
    // Without streets the street nodes are dropped, but F2 stays among the Finnish ones at the
    // end.
    EXPECT_EQ(ids(autoOrder(nodes, false)), QStringList({"H1", "H2", "H3", "H4", "F1", "F2"}));

    const QList<VNode> fewHome{classified("S1", true, false), classified("H1", false, false),
                               classified("F1", false, true)};
    // With a single home node, only that one leads before the street.
    EXPECT_EQ(ids(autoOrder(fewHome, true)), QStringList({"H1", "S1", "F1"}));
    EXPECT_TRUE(autoOrder({}, true).isEmpty());
}

TEST(PreferResponding, SilentNodesLastOtherwiseInputOrder)
{
    const QList<VNode> nodes{node("A"), node("B"), node("C"), node("D"), node("E")};
    // A null ping marks a node as silent; C has no entry and counts as responding, and Z matches
    // no node and is ignored.
    const PingMap pings{
        {"A", 12}, {"B", std::nullopt}, {"D", std::nullopt}, {"E", 3}, {"Z", std::nullopt}};
    // Silent nodes move to the end; everything else keeps its input order.
    EXPECT_EQ(ids(preferResponding(nodes, pings)), QStringList({"A", "C", "E", "B", "D"}));
    EXPECT_EQ(ids(preferResponding(nodes, {})), QStringList({"A", "B", "C", "D", "E"}));
}

} // namespace
