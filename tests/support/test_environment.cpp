/*
 * Fills in each compiled-in test variable that the environment lacks, taking the name before the
 * first '=' and the value after it; values already set stay untouched.
 */
#include "tests/support/test_environment.h"

#include "tests/test_environment_values.h"

#include <QByteArray>

namespace tarnel::test {

void applyTestEnvironment()
{
    for (const char *entry : kTestEnvironment) {
        const QByteArray text(entry);
        const qsizetype equals = text.indexOf('=');
        const QByteArray name = text.left(equals);
        if (!qEnvironmentVariableIsSet(name.constData()))
            qputenv(name.constData(), text.mid(equals + 1));
    }
}

} // namespace tarnel::test
