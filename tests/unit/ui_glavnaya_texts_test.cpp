// What the main page writes: day words, connected time, gigabytes, the renewal threshold and
// the node line.
#include "ui/glavnaya/glavnaya_texts.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

constexpr qint64 kGiB = 1073741824;

// Russian agreement is checked across the number's last two digits: 1 ends in "день" except the
// teens (11, 111, 1011), 2–4 ends in "дня" except 12–14, and everything else takes "дней". The
// pairs 101 and 1021 show that hundreds and thousands do not change the word.
TEST(GlavnayaTexts, DayWordAgreesWithTheNumber)
{
    const std::pair<qint64, const char *> cases[] = {
        {1, "день"},  {21, "день"},  {101, "день"}, {2, "дня"},    {3, "дня"},     {4, "дня"},
        {22, "дня"},  {0, "дней"},   {5, "дней"},   {11, "дней"},  {12, "дней"},   {14, "дней"},
        {25, "дней"}, {111, "дней"}, {112, "дней"}, {114, "дней"}, {1011, "дней"}, {1021, "день"}};
    // Streaming `n` into the expectation prints the failing number beside the mismatch.
    for (const auto &[n, word] : cases)
        EXPECT_EQ(dayWord(n), QString::fromUtf8(word)) << n;
}

TEST(GlavnayaTexts, DurationPadsToTwoDigitsAndLetsTheHoursGrow)
{
    // The 99:59:59 → 100:00:00 pair shows the hour field widens past two digits rather than
    // wrapping or capping, while minutes and seconds stay zero-padded to two digits.
    const std::pair<qint64, const char *> cases[] = {
        {0, "00:00:00"},           {59, "00:00:59"},   {3599, "00:59:59"},
        {3600, "01:00:00"},        {3723, "01:02:03"}, {99 * 3600 + 3599, "99:59:59"},
        {100 * 3600, "100:00:00"}, {-5, "00:00:00"}, // a clock set back never shows a minus
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(_duration(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(GlavnayaTexts, RenewalIsOfferedFromFiveDaysLeftAndAfterTheEnd)
{
    // A fixed `now` makes each expiry a known date, so the renewal boundary and the printed date
    // can be checked exactly.
    const QDateTime now(QDate(2025, 3, 10), QTime(12, 0));
    struct Case {
        const char *name;
        std::optional<QDateTime> expire;
        bool renew;
        const char *line;
    };
    // The renewal threshold is inclusive: exactly five days left offers it, five days and one
    // second does not. The line prints only the dd.MM.yyyy date, so "1 second" and "ended" both
    // read 10.03.2025. Without an expiry there is no offer and the line is empty.
    const Case cases[] = {
        {"no expiry", std::nullopt, false, ""},
        {"6 days", now.addDays(6), false, "до 16.03.2025"},
        {"5 days and a second", now.addDays(5).addSecs(1), false, "до 15.03.2025"},
        {"5 days", now.addDays(5), true, "до 15.03.2025"},
        {"1 second", now.addSecs(1), true, "до 10.03.2025"},
        {"ended", now.addSecs(-1), true, "до 10.03.2025"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SubInfo info;
        info.expire = c.expire;
        EXPECT_EQ(renewOffered(info, now), c.renew);
        EXPECT_EQ(expiryLine(info), QString::fromUtf8(c.line));
    }
}

TEST(GlavnayaTexts, StreetGigabytesWithOneDecimalCommaAndTheUsedShareKeptInRange)
{
    // 12.5 GiB prints as "12,5": one decimal place with a comma separator. Zero still shows its
    // decimal as "0,0".
    EXPECT_EQ(gigabytesText(12.5 * kGiB), QStringLiteral("12,5"));
    EXPECT_EQ(gigabytesText(0), QStringLiteral("0,0"));
    struct Case {
        qint64 total;
        qint64 used;
        double fraction;
        double left; // gigabytes
    };
    // Used above total clamps the share to 1 and the remainder to 0. A negative used count gives
    // share 0 and the whole total left. A zero or negative total gives 0 for both, including when
    // something was used, so neither value divides by zero.
    const Case cases[] = {
        {50 * kGiB, 10 * kGiB, 0.2, 40},
        {50 * kGiB, 60 * kGiB, 1, 0},
        {50 * kGiB, -kGiB, 0, 50},
        {0, 0, 0, 0},
        {0, 5 * kGiB, 0, 0},
        {-kGiB, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " " << c.used);
        SubInfo info;
        info.total = c.total;
        info.used = c.used;
        EXPECT_DOUBLE_EQ(usedFraction(info), c.fraction);
        // The expected values are in kGiB units, so they match only while kGigabyte equals
        // 1073741824.
        EXPECT_DOUBLE_EQ(bytesLeft(info) / kGigabyte, c.left);
    }
}

TEST(GlavnayaTexts, NodeLineNamesTheNodeByTheLinkOrAutoWithoutOne)
{
    // The id carries a flag emoji, and the expected lines show only the title, so the line is
    // built from `title` and not from `id`.
    VNode node;
    node.id = QStringLiteral("🇩🇪 Франкфурт");
    node.title = QStringLiteral("Франкфурт");
    struct Case {
        LinkState link;
        const VNode *node;
        const char *status;
        std::optional<const char *> line;
    };
    // Off prefixes "Выбрано:" and connecting prefixes "Пробуем:". Either one reads "Авто" when no
    // node is given. On shows the bare title. Failed returns no line at all, which is different
    // from an empty string.
    const Case cases[] = {
        {LinkState::off, nullptr, "Отключено", "Выбрано: Авто"},
        {LinkState::off, &node, "Отключено", "Выбрано: Франкфурт"},
        {LinkState::connecting, &node, "Подключаем", "Пробуем: Франкфурт"},
        {LinkState::connecting, nullptr, "Подключаем", "Пробуем: Авто"},
        {LinkState::on, &node, "Подключено", "Франкфурт"},
        {LinkState::failed, &node, "Не подключилось", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(statusWord(c.link), QString::fromUtf8(c.status));
        const std::optional<QString> line = nodeLineText(c.link, c.node);
        // ASSERT stops this case before `*c.line` is dereferenced when only one side has a value.
        ASSERT_EQ(line.has_value(), c.line.has_value());
        if (line)
            EXPECT_EQ(*line, QString::fromUtf8(*c.line));
    }
}

TEST(GlavnayaTexts, PingInMillisecondsOrNoAnswer)
{
    EXPECT_EQ(pingText(42), QStringLiteral("42 мс"));
    // A zero-millisecond ping is a real answer and prints as a number. Only a missing value reads
    // "нет ответа".
    EXPECT_EQ(pingText(0), QStringLiteral("0 мс"));
    EXPECT_EQ(pingText(std::nullopt), QStringLiteral("нет ответа"));
}

} // namespace
} // namespace tarnel
