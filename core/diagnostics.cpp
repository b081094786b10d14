/*
 * Routes every diagnostic line through one replaceable sink, by default standard output as UTF-8
 * with a newline, flushed after each line.
 */
#include "core/diagnostics.h"

#include <cstdio>

namespace tarnel {

namespace {
void writeToStdout(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
} // namespace

DiagnosticSink &diagnosticSink()
{
    static DiagnosticSink sink = writeToStdout;
    return sink;
}

void diagnostic(const QString &line)
{
    diagnosticSink()(line);
}

} // namespace tarnel
