// A writer process killed at random moments never leaves a broken preferences file.
#include "core/preferences.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tarnel;

// Twenty-five rounds each start the writer tool on the same file and kill it after a random delay;
// after every kill the file must still parse and hold one of the two complete values.
TEST(PreferencesKill, EveryKillLeavesOldOrNewContent)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("preferences.json"));
    const QString tool = qEnvironmentVariable("TARNEL_TEST_TOOLS_DIR") + QStringLiteral("/prefs_writer_tool");
    ASSERT_TRUE(QFile::exists(tool)) << tool.toStdString();

    for (int round = 0; round < 25; ++round) {
        QProcess writer;
        writer.start(tool, {path});
        ASSERT_TRUE(writer.waitForStarted(5000));
        // The tool's first output is the signal that it is running and writing, so the kill never
        // lands before the first write has begun.
        ASSERT_TRUE(writer.waitForReadyRead(10000)) << "writer never wrote";
        // The delay is drawn from 1000 to 39999 microseconds, so kills fall at different points
        // within a write.
        QThread::usleep(QRandomGenerator::global()->bounded(1000, 40000));
        writer.kill();
        writer.waitForFinished(5000);

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The last argument turns parse exceptions off: a broken file yields a discarded value
        // instead of throwing, and the is_object check below reports it with the file size.
        const auto json = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        ASSERT_TRUE(json.is_object()) << "round " << round << ": broken file of " << bytes.size() << " bytes";
        const std::string value = json.value("value", std::string());
        // Only a whole value passes, 200000 'a' or 300000 'b'; a truncated or mixed string fails
        // the round.
        ASSERT_TRUE(value == std::string(200000, 'a') || value == std::string(300000, 'b')) << "round " << round;
        Preferences reread(path);
        // A fresh Preferences over the same file must report no moved-aside path, so it also
        // accepts the file as valid.
        EXPECT_TRUE(reread.movedAsidePath().isEmpty());
    }
}
