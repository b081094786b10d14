// The one core supervisor: starts and stops the core, sets the user's proxy, probes the
// link, handles elevation and autostart, and keeps the connection log.
#pragma once

#include "core/engine.h"

#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarnel {

class ChildProcess;

// The engine's one failure of its own; `message` is the text shown to the user.
class EngineException : public std::runtime_error {
  public:
    explicit EngineException(const QString &message);
    QString message;
};

// Time limits of the engine; the defaults are the product's.
struct EngineTimings {
    Millis hostLookup = 6s;
    Millis adapterCleanup = 15s;
    Millis stopWait = 4s;
    Millis runFileLifetime = 3s;
    Millis probeOpen = 5s;
    Millis probeResponse = 6s;
};

// Everything the engine takes from its surroundings; each empty member means the product's
// default.
struct EngineOptions {
    QString engineDir;  // default: "engine" beside the running executable
    QString runFileDir; // default: userTempDir()
    // Base folder of the log; default: the LOCALAPPDATA variable, none when it is unset.
    std::function<std::optional<QString>()> logBase;
    QStringList probeUrls; // default: the build's probe addresses
    QList<QSslCertificate> probeTrustedCa;
    QString selfExecutable; // restarted elevated; default: the running executable
    // Ends the application after the elevated copy has started; default QCoreApplication::exit.
    std::function<void(int exitCode)> exitApplication;
    std::function<QTime()> clock; // default: local time now
    EngineTimings timings;
};

class WindowsEngine {
  public:
    static inline const QString kAdapterFailureText = QStringLiteral(
        "Windows не смог создать сетевой адаптер. Перезагрузите компьютер и попробуйте снова "
        "или включите в настройках режим «Только браузеры».");
    static inline const QString kElevationDeniedText = QStringLiteral(
        "Windows не дал разрешение. Подтвердите запрос или включите в настройках режим "
        "«Только браузеры».");
    static inline const QString kCoreMissingText =
        QStringLiteral("Не найден файл ядра. Переустановите Tarnel.");
    static constexpr int kLogLinesKept = 300;
    static constexpr int kLogLinesShown = 500;
    static constexpr qint64 kLogRotateBytes = 1'048'576;

    explicit WindowsEngine(EngineOptions options = {});
    ~WindowsEngine();
    WindowsEngine(const WindowsEngine &) = delete;
    WindowsEngine &operator=(const WindowsEngine &) = delete;

    // --- connection log
    void note(const QString &message);
    void _addLog(const QString &line);
    std::optional<QString> logPath() const;
    QStringList logTail() const { return m_logLines; }
    const QStringList &logLines() const { return m_logLines; }
    QCoro::Task<QStringList> readLog() const;
    const std::optional<QString> &adapterError() const { return m_adapterError; }

  private:
    void _appendToFile(const QString &line);

    EngineOptions m_options;
    std::optional<QString> m_adapterError;
    QStringList m_logLines;
};

} // namespace tarnel
