// The demo service's console: one UTF-8 line at a time, written at once, so that whoever reads
// it (a terminal, ./run, a test) sees each line as it happens.
#pragma once

#include <QString>

namespace tarnel::demo {

void say(const QString &line);
void complain(const QString &line); // on standard error

} // namespace tarnel::demo
