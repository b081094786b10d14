// The connection log: the in-memory list, the per-user file with its rotation, and reading
// the file back for the log dialog.
#include "core/windows_engine.h"
#include "tests/support/engine_harness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnel;
using tarnel::test::EngineSteps;

namespace {

// Returns an empty array when the file cannot be opened, so a missing log compares equal to an
// empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first; an ASSERT in a void helper returns only from the helper, so
// the calling test carries on after a failed open.
void writeAll(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// An engine whose log file lives in a fresh temporary folder.
struct LogFixture {
    QTemporaryDir base;
    EngineOptions options()
    {
        EngineOptions o;
        // The path is copied into the lambda; the folder itself lasts only as long as the fixture.
        o.logBase = [dir = base.path()] { return std::optional<QString>(dir); };
        return o;
    }
    // The log sits at Tarnel/tarnel.log under the base folder, as the tests here expect.
    QString file() const { return base.filePath(QStringLiteral("Tarnel/tarnel.log")); }
};

// Records whether a variable was set and its value, and restores either on destruction, so tests
// that change LOCALAPPDATA leave the process as they found it.
class EnvGuard {
  public:
    explicit EnvGuard(const char *name) : m_name(name), m_was(qEnvironmentVariableIsSet(name))
    {
        if (m_was)
            m_value = qgetenv(name);
    }
    ~EnvGuard()
    {
        if (m_was)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

  private:
    const char *m_name;
    // Kept apart from the value so that a variable that was absent is unset again rather than set.
    bool m_was;
    QByteArray m_value;
};

} // namespace

// Adds 301 lines to an engine that keeps 300 in memory: "1" drops out, while a tail taken before
// the 301st line still holds 1 to 300, so logTail returns a copy.
TEST(EngineLog, KeepsTheNewest300LinesAndTailIsASnapshot)
{
    LogFixture fx;
    WindowsEngine engine(fx.options());
    for (int i = 1; i <= 300; ++i)
        EngineSteps::addLog(engine, QString::number(i));
    const QStringList before = engine.logTail();
    EngineSteps::addLog(engine, QStringLiteral("301"));
    ASSERT_EQ(engine.logLines().size(), 300);
    EXPECT_EQ(engine.logLines().first(), QStringLiteral("2"));
    EXPECT_EQ(engine.logLines().last(), QStringLiteral("301"));
    EXPECT_EQ(before.first(), QStringLiteral("1"));
    EXPECT_EQ(before.size(), 300);
    // The file keeps everything; only memory is capped.
    EXPECT_EQ(readAll(fx.file()).count('\n'), 301);
}

TEST(EngineLog, AdapterFailureIsRecognisedInItsExactCaseOnly)
{
    struct Case {
        const char *line;
        bool sets;
    };
    // Only the exact text "Failed to setup adapter" counts, anywhere in the line; any other case
    // or spelling leaves adapterError empty.
    const Case cases[] = {
        {"Failed to setup adapter", true},
        {"2024/01/01 [Error] tun: Failed to setup adapter: access denied", true},
        {"failed to setup adapter", false},
        {"FAILED TO SETUP ADAPTER", false},
        {"Failed to set up adapter", false},
    };
    for (const Case &c : cases) {
        EngineOptions o;
        // Returning no base keeps the log file out of this test.
        o.logBase = [] { return std::optional<QString>(); };
        WindowsEngine engine(o);
        EngineSteps::addLog(engine, QString::fromUtf8(c.line));
        EXPECT_EQ(engine.adapterError().has_value(), c.sets) << c.line;
        if (c.sets)
            EXPECT_EQ(*engine.adapterError(), WindowsEngine::kAdapterFailureText);
    }
}

TEST(EngineLog, NotesCarryAZeroPaddedTwentyFourHourStamp)
{
    // Hours, minutes and seconds are two digits each: 9:05:03 keeps its leading zeros and midnight
    // prints as 00:00:00.
    const std::pair<QTime, const char *> cases[] = {
        {QTime(9, 5, 3), "09:05:03 Подключение к узлу"},
        {QTime(23, 59, 59), "23:59:59 Подключение к узлу"},
        {QTime(0, 0, 0), "00:00:00 Подключение к узлу"},
    };
    for (const auto &[time, expected] : cases) {
        LogFixture fx;
        EngineOptions o = fx.options();
        // The clock is injected so the stamp is fixed, and each case gets its own fixture so the
        // file holds one line only.
        o.clock = [t = time] { return t; };
        WindowsEngine engine(o);
        engine.note(QStringLiteral("Подключение к узлу"));
        EXPECT_EQ(engine.logLines().last(), QString::fromUtf8(expected));
        // The file gets the same stamped line as memory, encoded as UTF-8 and ended with a single
        // newline.
        EXPECT_EQ(readAll(fx.file()), QByteArray(expected) + "\n");
    }
}

TEST(EngineLog, FileIsUtf8OneLinePerCallUnderLocalAppData)
{
    EnvGuard guard("LOCALAPPDATA");
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.path().toUtf8());
    // Built without options, so the log base comes from LOCALAPPDATA, which the guard restores
    // afterwards.
    WindowsEngine engine; // default: reads the variable
    ASSERT_TRUE(engine.logPath().has_value());
    // fromNativeSeparators makes the comparison hold when logPath uses backslashes.
    EXPECT_EQ(QDir::fromNativeSeparators(*engine.logPath()),
              dir.filePath(QStringLiteral("Tarnel/tarnel.log")));
    EngineSteps::addLog(engine, QStringLiteral("Ядро завершилось, код 1"));
    EngineSteps::addLog(engine, QStringLiteral("[Warning] V2Ray started"));
    EXPECT_EQ(readAll(*engine.logPath()),
              QStringLiteral("Ядро завершилось, код 1\n[Warning] V2Ray started\n").toUtf8());
}

TEST(EngineLog, FolderAndFileAreTheUsersAlone)
{
    LogFixture fx;
    WindowsEngine engine(fx.options());
    EngineSteps::addLog(engine, QStringLiteral("first"));
    // User bits are masked out because they can be reported alongside the owner bits; what remains
    // must be owner read, write and execute, with group and other clear.
    const QFileInfo folder(QFileInfo(fx.file()).absolutePath());
    EXPECT_EQ(folder.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(QFileInfo(fx.file()).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    // So is the new generation after a rotation.
    QFile big(fx.file());
    ASSERT_TRUE(big.open(QIODevice::WriteOnly | QIODevice::Append));
    // One byte past the rotation size makes the next write rotate.
    big.write(QByteArray(WindowsEngine::kLogRotateBytes + 1, 'x'));
    big.close();
    EngineSteps::addLog(engine, QStringLiteral("second"));
    // The new generation holds only the line written after the rotation.
    EXPECT_EQ(readAll(fx.file()), "second\n");
    EXPECT_EQ(QFileInfo(fx.file()).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
}

TEST(EngineLog, WithoutLocalAppDataTheLogLivesInMemoryOnly)
{
    EnvGuard guard("LOCALAPPDATA");
    // With no LOCALAPPDATA there is no logPath, and readLog falls back to the in-memory lines,
    // notes included.
    qunsetenv("LOCALAPPDATA");
    WindowsEngine engine;
    EXPECT_FALSE(engine.logPath().has_value());
    EngineSteps::addLog(engine, QStringLiteral("one"));
    engine.note(QStringLiteral("two"));
    const QStringList shown = runSync(engine.readLog());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], QStringLiteral("one"));
    // A note carries a time stamp before its text, so only the end is compared.
    EXPECT_TRUE(shown[1].endsWith(QStringLiteral(" two")));
}

TEST(EngineLog, RotatesOnlyAboveOneMebibyteReplacingTheOlderGeneration)
{
    struct Case {
        qint64 size;
        bool rotates;
    };
    // A pair either side of 1 MiB (1 048 576 bytes): at that size the line is appended, and one
    // byte more moves the whole file to .old, replacing what was there.
    for (const Case c : {Case{1'048'576, false}, Case{1'048'577, true}}) {
        LogFixture fx;
        const QByteArray big(c.size, 'x');
        writeAll(fx.file(), big);
        writeAll(fx.file() + ".old", "older generation\n");
        WindowsEngine engine(fx.options());
        EngineSteps::addLog(engine, QStringLiteral("next"));
        if (c.rotates) {
            EXPECT_EQ(readAll(fx.file()), "next\n") << c.size;
            EXPECT_EQ(readAll(fx.file() + ".old"), big) << c.size;
        } else {
            EXPECT_EQ(readAll(fx.file()), big + "next\n") << c.size;
            EXPECT_EQ(readAll(fx.file() + ".old"), "older generation\n") << c.size;
        }
    }
}

TEST(EngineLog, AFileThatCannotBeWrittenLosesTheLineForTheFileOnly)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("Tarnel"));
    // A file named Tarnel stands where the log folder should be, so the file write fails.
    writeAll(blocker, "a file where the folder should be");
    EngineOptions o;
    o.logBase = [d = dir.path()] { return std::optional<QString>(d); };
    WindowsEngine engine(o);
    EngineSteps::addLog(engine, QStringLiteral("kept in memory"));
    EXPECT_EQ(engine.logLines(), QStringList{QStringLiteral("kept in memory")});
    // readLog falls back to memory when the file is unusable, so the line still shows.
    EXPECT_EQ(runSync(engine.readLog()), QStringList{QStringLiteral("kept in memory")});
}

TEST(EngineLog, ReadLogShowsTheLast500LinesOfTheFile)
{
    struct Case {
        int lines;
        int first; // number of the first line shown
    };
    // Cases at, just past and far past the 500-line window: 1200 lines show 701 to 1200.
    for (const Case c : {Case{500, 1}, Case{501, 2}, Case{1200, 701}}) {
        LogFixture fx;
        QByteArray data;
        for (int i = 1; i <= c.lines; ++i)
            data += QByteArray::number(i) + "\n";
        writeAll(fx.file(), data);
        WindowsEngine engine(fx.options());
        const QStringList shown = runSync(engine.readLog());
        ASSERT_EQ(shown.size(), std::min(c.lines, 500)) << c.lines;
        EXPECT_EQ(shown.first(), QString::number(c.first));
        EXPECT_EQ(shown.last(), QString::number(c.lines));
    }
}

TEST(EngineLog, ReadLogSplitsAnyLineEndAndFallsBackOnBadUtf8)
{
    LogFixture fx;
    // CRLF, a lone CR and LF each end a line, and a last line without an ending is still returned.
    writeAll(fx.file(), QStringLiteral("один\r\nдва\rтри\nчетыре").toUtf8());
    WindowsEngine engine(fx.options());
    EXPECT_EQ(runSync(engine.readLog()),
              (QStringList{QStringLiteral("один"), QStringLiteral("два"), QStringLiteral("три"),
                           QStringLiteral("четыре")}));

    // The bytes 0xff 0xfe are not valid UTF-8; the file's lines are then not shown at all, and the
    // in-memory line added next is shown instead.
    writeAll(fx.file(), QByteArray("ok\n\xff\xfe broken\n"));
    EngineSteps::addLog(engine, QStringLiteral("memory"));
    EXPECT_EQ(runSync(engine.readLog()), QStringList{QStringLiteral("memory")});
}
