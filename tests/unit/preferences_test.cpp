/*
 * Exercises the Preferences store kept in one JSON file. Each asynchronous setter and getter is
 * awaited with runSync, and a second instance on the same path must read back what the first
 * wrote, by kind. The tests also check the permissions of the file and its folder. They check that
 * unparseable content is moved aside intact while later saves still work. A protected value must
 * come back only through the protected getter. The default location must follow XDG_CONFIG_HOME.
 */
#include "core/preferences.h"

#include "core/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnel;

namespace {
// Creates any missing parent folders first so the content can land in a nested temporary path. The
// open and write results are not checked. The path is returned so a case can build, write and name
// the file in one expression.
QString writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}
} // namespace

TEST(Preferences, ValuesSurviveAReopenWithTheirKinds)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("cfg/tarnel/preferences.json"));
    {
        // The inner scope destroys the first instance before the second one opens the file, so
        // every read below comes from what was saved on disk, not from memory.
        Preferences prefs(path);
        runSync(prefs.setString(QStringLiteral("connect_mode"), QStringLiteral("proxy")));
        runSync(prefs.setBool(QStringLiteral("show_street"), true));
        runSync(prefs.setString(QStringLiteral("name"), QStringLiteral("Франкфурт 🇩🇪")));
        runSync(prefs.setString(QStringLiteral("gone"), QStringLiteral("x")));
        // Setting and then removing the same key checks that a removal is persisted; a removal
        // kept only in memory would let "gone" read back after the reopen.
        runSync(prefs.remove(QStringLiteral("gone")));
    }
    Preferences again(path);
    EXPECT_EQ(runSync(again.getString(QStringLiteral("connect_mode"))), QStringLiteral("proxy"));
    EXPECT_EQ(runSync(again.getBool(QStringLiteral("show_street"))), true);
    EXPECT_EQ(runSync(again.getString(QStringLiteral("name"))), QStringLiteral("Франкфурт 🇩🇪"));
    EXPECT_EQ(runSync(again.getString(QStringLiteral("gone"))), std::nullopt);
    // A value of the other kind reads as absent rather than as something made up.
    EXPECT_EQ(runSync(again.getBool(QStringLiteral("connect_mode"))), std::nullopt);
    EXPECT_EQ(runSync(again.getString(QStringLiteral("show_street"))), std::nullopt);
}

TEST(Preferences, FileAndFolderAreTheUsersAlone)
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("tarnel"));
    Preferences prefs(dir + QStringLiteral("/preferences.json"));
    runSync(prefs.setString(QStringLiteral("a"), QStringLiteral("b")));
    // The mask covers the group and other permission flags of QFileDevice::Permissions, so any
    // access bit for them fails the check.
    EXPECT_EQ(QFileInfo(dir).permissions() & 0x0077, 0) << "group and others must have no access";
    const auto filePerms = QFileInfo(prefs.path()).permissions();
    EXPECT_FALSE(filePerms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
    EXPECT_TRUE(filePerms & QFileDevice::ReadOwner);
    // Only the store may remain in the folder; a temporary file left behind by the save would show
    // up as a second entry.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("preferences.json")})
        << "no temporary file may be left beside the store";
}

TEST(Preferences, UnreadableFileIsMovedAsideAndKept)
{
    struct Case {
        const char *name;
        QByteArray content;
    };
    const Case cases[] = {{"truncated JSON", "{\"sub_token\": \"abc"},
                          {"array instead of object", "[1,2]"},
                          {"binary junk", QByteArray("\x00\xff\xfe", 3)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString path = writeText(tmp.filePath(QStringLiteral("preferences.json")), c.content);
        Preferences prefs(path);
        EXPECT_EQ(runSync(prefs.getString(QStringLiteral("sub_token"))), std::nullopt);
        // Construction on unreadable content records where the original went; an empty path means
        // nothing was moved aside.
        ASSERT_FALSE(prefs.movedAsidePath().isEmpty());
        QFile kept(prefs.movedAsidePath());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.content);
        runSync(prefs.setString(QStringLiteral("k"), QStringLiteral("v")));
        // A fresh instance proves the save after the move produced a readable file at the original
        // path, not just an in-memory value.
        EXPECT_EQ(Preferences(path).string(QStringLiteral("k")), QStringLiteral("v"));
        EXPECT_TRUE(QFile::exists(prefs.movedAsidePath())) << "a later save must not overwrite the kept file";
    }
}

TEST(Preferences, ProtectedValueReadsBackOnlyAsProtected)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("preferences.json"));
    Preferences prefs(path);
    runSync(prefs.setProtected(QStringLiteral("sub_token"), QStringLiteral("Zx9_token-123")));
    Preferences again(path);
    EXPECT_EQ(runSync(again.getProtected(QStringLiteral("sub_token"))), QStringLiteral("Zx9_token-123"));
    // The protected value is stored so that the plain string getter does not find it under the
    // same key.
    EXPECT_EQ(runSync(again.getString(QStringLiteral("sub_token"))), std::nullopt);
    EXPECT_EQ(runSync(again.getProtected(QStringLiteral("missing"))), std::nullopt);
}

TEST(Preferences, DefaultPathFollowsXdgConfigHome)
{
    QTemporaryDir tmp;
    // The variable is set for the whole process and unset after the check; EXPECT_EQ does not
    // return on failure, so the unset still runs.
    qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
    EXPECT_EQ(Preferences::defaultPath(), tmp.filePath(QStringLiteral("tarnel/preferences.json")));
    qunsetenv("XDG_CONFIG_HOME");
}
