/*
 * Starts the tarnelctl binary from the build folder, feeds it the given input and collects its
 * exit code and both output streams.
 */
#include "tests/support/tarnelctl_run.h"

#include <QProcess>

namespace tarnel::test {

QString tarnelctlPath()
{
    return qEnvironmentVariable("TARNEL_BUILD_DIR") + QStringLiteral("/tools/tarnelctl");
}

CtlRun runTarnelctl(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(tarnelctlPath(), args);
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    // Closing standard input lets a tool that reads to the end of its input finish.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    // A crash gives -1, as do a failed start and a hang through the default CtlRun.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

} // namespace tarnel::test
