// Child processes: the long-lived core with its output read line by line, and one-shot
// tools run to their end.
#pragma once

#include "core/async.h"
#include "core/line_splitter.h"

#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace tarnel {

// Re-emits a signal as a plain public one. Signals with a private tag (QProcess::started,
// QTimer::timeout) must not reach FirstOf's catch-all queued slot: the tag arrives as a null
// reference there.
class SignalRelay : public QObject {
    Q_OBJECT
  public:
    SignalRelay() = default;
    template <class Obj, class Signal> SignalRelay(const Obj *obj, Signal signal)
    {
        connect(obj, signal, this, [this] { emit fired(); });
    }
    void fire() { emit fired(); }

  signals:
    void fired();
};

struct ChildSpec {
    QString program; // a path, or a bare name looked up on PATH
    QStringList args;
    QString workDir;                 // empty: the caller's
    QMap<QString, QString> extraEnv; // added to the caller's own environment
};

// The child could not be created (program missing, not executable).
class ChildStartError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A child that runs on its own after `start`: stdout and stderr arrive as lines, its exit as
// one call. Not copyable; share it by pointer. Destroying it while the child runs ends the
// child without blocking the caller.
class ChildProcess {
  public:
    using LineHandler = std::function<void(const QString &line)>;
    using ExitHandler = std::function<void(int exitCode)>;

    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    LineHandler onStdoutLine;
    LineHandler onStderrLine;
    // Called once when the child exits, after its last output line. The handler may drop
    // the last reference to this object.
    ExitHandler onExit;

    // Completes once the child runs; throws ChildStartError when it cannot be created.
    QCoro::Task<> start(ChildSpec spec);
    bool running() const { return m_started && !m_exited; }
    int exitCode() const { return m_exitCode; } // once exited
    qint64 pid() const;
    // Forced termination; the exit still arrives through onExit.
    void kill();
    // True when the child has exited within `limit`.
    QCoro::Task<bool> waitForExit(Millis limit);

  private:
    void drain(bool atEnd);

    QProcess *m_proc; // deleted through the event loop: never inside its own signal
    LineSplitter m_out;
    LineSplitter m_err;
    bool m_started = false;
    bool m_exited = false;
    int m_exitCode = 0;
};

// Runs a tool to its end with stdin, stdout and stderr at the null device; returns its exit
// code (-1 when it crashed). Throws ChildStartError when it cannot be started.
QCoro::Task<int> runTool(ChildSpec spec);

} // namespace tarnel
