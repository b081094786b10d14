/*
 * Starts child processes through QProcess in two ways: ChildProcess keeps one QProcess for a
 * long-running child, splits its stdout and stderr into lines through two LineSplitters and
 * reports the exit once, while runTool waits a one-shot tool out with its output discarded. Both
 * apply a ChildSpec through configure and await the start through a FirstOf over started and
 * errorOccurred, turning the error branch into ChildStartError. A ChildProcess never deletes its
 * QProcess directly, only through deleteLater, and kills a child that still runs first.
 */
#include "core/child_process.h"

#include <QProcessEnvironment>

namespace tarnel {

namespace {
void configure(QProcess &proc, const ChildSpec &spec)
{
    proc.setProgram(spec.program);
    proc.setArguments(spec.args);
    if (!spec.workDir.isEmpty())
        proc.setWorkingDirectory(spec.workDir);
    // With extra variables the whole system environment is copied and extended, and insert
    // overwrites a key already present; with none the child inherits the caller's environment
    // unchanged.
    if (!spec.extraEnv.isEmpty()) {
        auto env = QProcessEnvironment::systemEnvironment();
        for (auto it = spec.extraEnv.cbegin(); it != spec.extraEnv.cend(); ++it)
            env.insert(it.key(), it.value());
        proc.setProcessEnvironment(env);
    }
    // An open stdin pipe makes some programs wait for input forever.
    proc.setStandardInputFile(QProcess::nullDevice());
}

ChildStartError startError(const QProcess &proc)
{
    return ChildStartError(
        QStringLiteral("%1: %2").arg(proc.program(), proc.errorString()).toStdString());
}

// A crash has no meaningful exit code, so it becomes -1; a normal exit gives the child's own code.
int exitCodeOf(const QProcess &proc)
{
    return proc.exitStatus() == QProcess::CrashExit ? -1 : proc.exitCode();
}
} // namespace

// Every connection uses m_proc as its context, so it ends with the QProcess; the destructor drops
// them earlier because the lambdas capture this.
ChildProcess::ChildProcess() : m_proc(new QProcess)
{
    // Either signal drains both pipes; reading a pipe that holds nothing yields no lines.
    QObject::connect(m_proc, &QProcess::readyReadStandardOutput, m_proc, [this] { drain(false); });
    QObject::connect(m_proc, &QProcess::readyReadStandardError, m_proc, [this] { drain(false); });
    QObject::connect(m_proc, &QProcess::finished, m_proc, [this](int code, QProcess::ExitStatus) {
        // Set before the drain and the handler, so running() is already false inside the last line
        // handlers and onExit; a crash keeps Qt's code here, unlike runTool.
        m_exited = true;
        m_exitCode = code;
        // Flushes an unterminated last line before onExit runs.
        drain(true);
        // The handler may destroy this object: nothing of it is touched afterwards.
        if (ExitHandler handler = onExit)
            handler(code);
    });
}

ChildProcess::~ChildProcess()
{
    QProcess *proc = m_proc;
    // Removes the lambdas above, so no later signal reaches this destroyed object.
    QObject::disconnect(proc, nullptr, proc, nullptr);
    // Deletion goes through the event loop, since the destructor may run inside one of the
    // QProcess's own signals.
    if (proc->state() == QProcess::NotRunning) {
        proc->deleteLater();
        return;
    }
    // QProcess's own destructor would block until the child has gone.
    QObject::connect(proc, &QProcess::finished, proc, &QObject::deleteLater);
    proc->kill();
}

QCoro::Task<> ChildProcess::start(ChildSpec spec)
{
    configure(*m_proc, spec);
    // Built before the start, and it lives on the coroutine frame until the await ends, so an
    // early signal is not lost.
    SignalRelay running(m_proc, &QProcess::started);
    FirstOf started(-1ms); // QProcess always answers with one of the two signals
    // Index 0 means started, 1 an error; any answer but 0 throws.
    started.on(&running, &SignalRelay::fired, 0).on(m_proc, &QProcess::errorOccurred, 1);
    m_proc->start();
    if (co_await started != 0)
        throw startError(*m_proc);
    // Set only after a confirmed start; before it running() is false, so kill and waitForExit do
    // nothing.
    m_started = true;
}

qint64 ChildProcess::pid() const
{
    return m_proc->processId();
}

void ChildProcess::kill()
{
    if (running())
        m_proc->kill();
}

// A child never started or already exited answers true at once; a timeout answers false and leaves
// the child running.
QCoro::Task<bool> ChildProcess::waitForExit(Millis limit)
{
    if (!running())
        co_return true;
    FirstOf exited(limit);
    exited.on(m_proc, &QProcess::finished, 0);
    co_return co_await exited == 0;
}

void ChildProcess::drain(bool atEnd)
{
    // A missing handler drops the line; handlers are read at each drain, so one set later applies
    // from the next output on.
    auto deliver = [](const LineHandler &handler) {
        return [&handler](const QString &line) {
            if (handler)
                handler(line);
        };
    };
    m_out.feed(m_proc->readAllStandardOutput(), deliver(onStdoutLine));
    m_err.feed(m_proc->readAllStandardError(), deliver(onStderrLine));
    // At the end the splitters hand over their unterminated remainder, stdout before stderr.
    if (atEnd) {
        m_out.finish(deliver(onStdoutLine));
        m_err.finish(deliver(onStderrLine));
    }
}

QCoro::Task<int> runTool(ChildSpec spec)
{
    LaterPtr<QProcess> proc(new QProcess);
    configure(*proc, spec);
    // No output pipes are opened, so a chatty tool cannot stall on a full pipe.
    proc->setStandardOutputFile(QProcess::nullDevice());
    proc->setStandardErrorFile(QProcess::nullDevice());
    // Both are connected before the start: a quick tool may finish before the first resumes.
    SignalRelay running(proc.get(), &QProcess::started);
    FirstOf started(-1ms);
    started.on(&running, &SignalRelay::fired, 0).on(proc.get(), &QProcess::errorOccurred, 1);
    FirstOf finished(-1ms);
    finished.on(proc.get(), &QProcess::finished, 0);
    proc->start();
    if (co_await started != 0)
        throw startError(*proc);
    // No time limit: a tool that never exits keeps this coroutine waiting.
    co_await finished;
    co_return exitCodeOf(*proc);
}

} // namespace tarnel
