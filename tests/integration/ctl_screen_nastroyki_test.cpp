// tarnelctl dump screen on the settings page: the page's own state from the state file (the
// device number, an open dialog with its log lines and path) shows in what is read out.
#include "tests/support/tarnelctl_run.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using tarnel::test::CtlRun;

// For each case the state file is rewritten with the shared page members plus the case's extra
// members. The screen dump must then contain the case's shown strings joined by newlines, that is,
// in order and on consecutive lines.
TEST(CtlScreenNastroyki, DumpShowsTheDeviceNumberAndTheDialogTheStateFileOpens)
{
    // Checked first, so a missing build fails here once instead of as a failed run in every case.
    ASSERT_TRUE(QFile::exists(tarnel::test::tarnelctlPath()));
    QTemporaryDir dir;
    // Members shared by every case. They are wrapped in braces together with the case's extra
    // members when the file is written.
    const QString page =
        R"js("token": "t", "page": 1, "deviceNumber": "4f2a91c07d3e4b5a8c1d2e3f4a5b6c7d")js";
    struct Case {
        const char *name;
        QString extra;
        QStringList shown; // in this order, one after the other
    };
    const QList<Case> cases{
        {"no dialog", {}, {"Номер устройства", "4f2a91c07d3e4b5a8c1d2e3f4a5b6c7d"}},
        {"log",
         R"js(, "dialog": "log", "log": ["12:00:01 Подключаю: Берлин (DE)", "core line"],
             "logPath": "C:\\Users\\anna\\AppData\\Local\\Tarnel\\tarnel.log")js",
         {"Журнал подключения", "C:\\Users\\anna\\AppData\\Local\\Tarnel\\tarnel.log",
          "12:00:01 Подключаю: Берлин (DE)\ncore line", "Скопировать", "Закрыть"}},
        {"empty log",
         R"js(, "dialog": "log", "log": [])js",
         {"Журнал подключения",
          "Записей пока нет. Нажмите кнопку питания, и здесь появится ход подключения.",
          "Скопировать", "Закрыть"}},
        {"licences",
         R"js(, "dialog": "licenses")js",
         {"Лицензии", "Tarnel использует открытые компоненты:"}},
        {"key removal",
         R"js(, "dialog": "removeKey")js",
         {"Удалить ключ с этого устройства?",
          "Подписка останется, ключ можно будет вставить снова из бота.", "Оставить",
          "Удалить ключ"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("state.json"));
        QFile file(path);
        // Truncate keeps a shorter file from ending with bytes left over from the previous, longer
        // case.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(("{" + page + c.extra + "}").toUtf8());
        file.close();
        const CtlRun r = tarnel::test::runTarnelctl({"dump", "screen", "--state", path});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString out = QString::fromUtf8(r.out);
        // In the log case the two log entries must appear as two adjacent lines, between the log
        // path and the buttons.
        const QString expected = c.shown.join(QLatin1Char('\n'));
        EXPECT_TRUE(out.contains(expected)) << out.toStdString();
    }
}

} // namespace
