// tarnelctl dump screen with the login page: the state file's "login" fields reach the page.
#include "tests/support/tarnelctl_run.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using tarnel::test::CtlRun;
using tarnel::test::runTarnelctl;

// Splits the printed dump into its non-empty lines. The test reads each line as one text on the
// screen.
QStringList dumpLines(const CtlRun &run)
{
    return QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(TarnelctlVhodScreen, LoginFieldsSetThePageState)
{
    ASSERT_TRUE(QFile::exists(tarnel::test::tarnelctlPath()));
    // "-" reads the state from standard input. A null token leads to the login page, and the login
    // fields set its form: the email path, the code already sent, the page busy and an error
    // showing.
    const CtlRun run =
        runTarnelctl({"dump", "screen", "--state", "-", "--size", "420x640"},
                     R"({"token": null, "login": {"byEmail": true, "codeSent": true, "busy": true,
            "emailField": "anna@example.com", "keyField": "hidden-key",
            "formError": "Неверный код."}})");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = dumpLines(run);
    // Keeps only the lines after "Закрыть". If that line is missing, indexOf gives -1 and mid(0)
    // keeps every line, so the comparison fails and prints the whole dump instead of crashing.
    const QStringList page = lines.mid(lines.indexOf(QStringLiteral("Закрыть")) + 1);
    // The email field shows its value, the empty code field shows its hint, and the busy state
    // shows "Подождите". The key field's value is not printed.
    EXPECT_EQ(page, (QStringList{
                        "Tarnel",
                        "Введите почту, которую указывали при покупке на сайте. Пришлём код для "
                        "входа.",
                        "anna@example.com",
                        "Код из письма", // the empty code field reads its hint
                        "Войти",
                        "Подождите",
                        "Неверный код.",
                        "Войти по ключу",
                        "Открыть бот",
                        "Тарифы на сайте",
                    }))
        << run.out.toStdString();
}

TEST(TarnelctlVhodScreen, WrongLoginFieldIsNamed)
{
    // One known field with the wrong type and one unknown field. Both must exit with code 2, and
    // the error must name a path starting with "login.code", a prefix that matches both
    // "login.codeSent" and "login.code".
    for (const char *state : {R"({"token": null, "login": {"codeSent": "yes"}})",
                              R"({"token": null, "login": {"code": "1234"}})"}) {
        SCOPED_TRACE(state);
        const CtlRun run = runTarnelctl({"dump", "screen", "--state", "-"}, state);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains("\"login.code")) << run.err.toStdString();
    }
}

} // namespace
