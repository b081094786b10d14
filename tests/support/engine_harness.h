// Shared set-up of the engine's tests: a private engine folder, run-file folder and log folder,
// the stand-ins' state, and the fake core.
#pragma once

#include "core/windows_engine.h"
#include "tests/support/compat_state.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace tarnel::test {

// Sets (or unsets) an environment variable for one scope, then restores it.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, std::optional<QByteArray> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    const char *m_name;
    std::optional<QByteArray> m_saved;
};

// A program built for the tests ($TARNEL_TEST_TOOLS_DIR/NAME).
QString testTool(const QString &name);

// Copies `program` to `path` and makes it executable.
void installProgram(const QString &program, const QString &path);

// The application's tool folder for one scope: the build's stand-ins, except for the tools
// named in `replaced`, which run the given program instead or, with an empty program, are
// missing. The application finds its tools there while the object lives.
class ToolFolder {
  public:
    explicit ToolFolder(const QMap<QString, QString> &replaced);
    QString path() const { return m_dir.path(); }

  private:
    QTemporaryDir m_dir;
    std::optional<ScopedEnv> m_env;
};

class EngineHarness {
  public:
    EngineHarness();

    CompatState compat;
    QTemporaryDir dir;

    QString engineDir() const { return dir.filePath(QStringLiteral("engine")); }
    QString runDir() const { return dir.filePath(QStringLiteral("run")); }
    QString logBase() const { return dir.filePath(QStringLiteral("log")); }
    QString runFile() const { return dir.filePath(QStringLiteral("run/tarnel-run.json")); }
    QString recordFile() const { return dir.filePath(QStringLiteral("core-record.txt")); }

    // Options pointing at the folders above; probes at `probeUrls`.
    EngineOptions options(QStringList probeUrls = {}) const;
    // The fake core as the engine folder's core; TARNEL_FAKE_CORE_RECORD points at recordFile.
    void installFakeCore();
    // The build's stand-in core (the launcher over v2ray) as the engine folder's core.
    void installStandInCore();
    // What the fake core recorded: "arg=", "cwd=", "asset=", "config=" lines.
    QStringList record() const;

    // The journal's calls as "tool arg arg ..." texts, for readable comparisons.
    QStringList calls(const QString &tool = {}) const;

  private:
    std::optional<ScopedEnv> m_recordEnv;
};

// The engine's own steps, for tests that drive one on its own.
class EngineSteps {
  public:
    static void addLog(WindowsEngine &engine, const QString &line) { engine._addLog(line); }
    static QCoro::Task<> setSystemProxy(WindowsEngine &engine, int port)
    {
        return engine._setSystemProxy(port);
    }
    static QCoro::Task<> clearSystemProxy(WindowsEngine &engine)
    {
        return engine._clearSystemProxy();
    }
};

// The "reg" argument lists the engine sends.
QStringList regSetCalls(int port);
QStringList regClearCalls();

} // namespace tarnel::test
