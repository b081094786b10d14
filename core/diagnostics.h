// Developer lines ("restoreAfterRestart: ", "Нет связи с сервером: "): standard output, never
// the connection log. They all pass here, so that one sink can take them.
#pragma once

#include <QString>

#include <functional>

namespace tarnel {

using DiagnosticSink = std::function<void(const QString &line)>;

// Where the lines go; standard output unless replaced.
DiagnosticSink &diagnosticSink();

// One line to the sink.
void diagnostic(const QString &line);

} // namespace tarnel
