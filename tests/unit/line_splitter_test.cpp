// Splitting a child's output into lines, whatever the chunking of the bytes.
#include "core/line_splitter.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace tarnel;

namespace {
QStringList split(const QList<QByteArray> &chunks, qsizetype maxLine = 1 << 20)
{
    LineSplitter splitter(maxLine);
    QStringList lines;
    auto collect = [&lines](const QString &l) { lines << l; };
    for (const QByteArray &c : chunks)
        splitter.feed(c, collect);
    splitter.finish(collect);
    return lines;
}
} // namespace

TEST(LineSplitter, SplitsAtEveryLineEndAcrossAnyChunking)
{
    const QByteArray text = "a\nb\r\nc\rd\r\n\r\ne";
    const QStringList expected{"a", "b", "c", "d", "", "e"};
    // Every way of cutting the text in two, and byte by byte.
    for (qsizetype cut = 0; cut <= text.size(); ++cut)
        EXPECT_EQ(split({text.left(cut), text.mid(cut)}), expected) << "cut at " << cut;
    QList<QByteArray> bytes;
    for (char c : text)
        bytes << QByteArray(1, c);
    EXPECT_EQ(split(bytes), expected);
}

TEST(LineSplitter, DecodesUtf8AndReplacesMalformedBytes)
{
    const QByteArray cyrillic = QStringLiteral("Ядро\n").toUtf8();
    // A multi-byte letter split between chunks stays whole.
    EXPECT_EQ(split({cyrillic.left(1), cyrillic.mid(1)}), QStringList{QStringLiteral("Ядро")});
    const QStringList bad = split({QByteArray("ok \xff\xfe end\n")});
    ASSERT_EQ(bad.size(), 1);
    EXPECT_TRUE(bad[0].startsWith(QStringLiteral("ok ")));
    EXPECT_TRUE(bad[0].endsWith(QStringLiteral(" end")));
    EXPECT_TRUE(bad[0].contains(QChar::ReplacementCharacter));
}

TEST(LineSplitter, UnterminatedTailAndOverlongLines)
{
    EXPECT_EQ(split({"tail without end"}), QStringList{"tail without end"});
    EXPECT_EQ(split({"x\r"}), QStringList{"x"});
    EXPECT_TRUE(split({}).isEmpty());
    // A line longer than the bound comes out in pieces instead of growing without end.
    const QStringList pieces = split({QByteArray(10, 'a'), QByteArray(10, 'b'), "\n"}, 15);
    EXPECT_EQ(pieces.join(QString()), QString(10, 'a') + QString(10, 'b'));
    EXPECT_GT(pieces.size(), 1);
}
