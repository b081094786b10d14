// Start-up set-up on systems other than Windows: the stand-ins first on PATH, LOCALAPPDATA.
#include "core/platform_setup.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace tarnel;

namespace {

// Restores the variables a test changes.
class SavedEnv {
  public:
    // Records for each name whether the variable is set and, if so, its value. The destructor can
    // then tell a variable that was unset from one that was set to an empty value.
    explicit SavedEnv(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            m_saved.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                     : std::nullopt});
    }
    // Puts each saved variable back. One that was unset at construction is unset again rather than
    // left holding a test's value, so later tests in the same process see the starting
    // environment.
    ~SavedEnv()
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

  private:
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

TEST(PlatformSetup, PutsTheStandInsFirstOnPathOnce)
{
    // PATH and LOCALAPPDATA are saved as well because preparePlatform rewrites them as a side
    // effect.
    SavedEnv saved{"PATH", "TARNEL_COMPAT_BIN_DIR", "LOCALAPPDATA"};
    qputenv("TARNEL_COMPAT_BIN_DIR", "/opt/tarnel/compat-bin");
    qputenv("PATH", "/usr/bin:/bin");
    EXPECT_EQ(compatBinDir(), QStringLiteral("/opt/tarnel/compat-bin"));

    preparePlatform();
    EXPECT_EQ(qgetenv("PATH"), QByteArray("/opt/tarnel/compat-bin:/usr/bin:/bin"));
    // A second call must leave PATH as it is. If the directory were prepended again, it would
    // appear twice at the front.
    preparePlatform();
    EXPECT_EQ(qgetenv("PATH"), QByteArray("/opt/tarnel/compat-bin:/usr/bin:/bin"));

    // With the variable unset, compatBinDir falls back to a compat-bin folder beside the running
    // executable.
    qunsetenv("TARNEL_COMPAT_BIN_DIR");
    EXPECT_EQ(compatBinDir(),
              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("compat-bin")));
}

TEST(PlatformSetup, SetsLocalAppDataOnlyWhenUnset)
{
    SavedEnv saved{"PATH", "LOCALAPPDATA", "XDG_DATA_HOME"};
    struct Case {
        const char *name;
        std::optional<QByteArray> localAppData;
        std::optional<QByteArray> xdgDataHome;
        QString expected;
    };
    const Case cases[] = {
        {"kept when set", QByteArray("/data/mine"), QByteArray("/data/xdg"), "/data/mine"},
        {"the XDG data home", std::nullopt, QByteArray("/data/xdg"), "/data/xdg"},
        {"the default data home", std::nullopt, std::nullopt,
         QDir::home().filePath(QStringLiteral(".local/share"))},
        {"a relative XDG data home is ignored", std::nullopt, QByteArray("data"),
         QDir::home().filePath(QStringLiteral(".local/share"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are set or unset on every case, so nothing from the previous case carries
        // into the next.
        for (const auto &[name, value] : {std::pair{"LOCALAPPDATA", c.localAppData},
                                          std::pair{"XDG_DATA_HOME", c.xdgDataHome}}) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
        // Cases run in table order in one process, so each call also sees the PATH left by the
        // calls before it; only LOCALAPPDATA is checked.
        preparePlatform();
        EXPECT_EQ(qEnvironmentVariable("LOCALAPPDATA"), c.expected);
    }
}

} // namespace
