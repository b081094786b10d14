// Runs the built tarnelctl as a child process, as support staff and scripts would.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tarnel::test {

struct CtlRun {
    int exitCode = -1; // -1: it crashed, hung or could not start
    QByteArray out;
    QByteArray err;
};

// <build>/tools/tarnelctl, from TARNEL_BUILD_DIR (set by CTest).
QString tarnelctlPath();

// Runs tarnelctl with `args`, feeding `input` on standard input.
CtlRun runTarnelctl(const QStringList &args, const QByteArray &input = {});

} // namespace tarnel::test
