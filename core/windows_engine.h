// The one core supervisor: starts and stops the core, sets the user's proxy, probes the
// link, handles elevation and autostart, and keeps the connection log.
#pragma once

#include "core/child_process.h"
#include "core/engine.h"
#include "core/run_config.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarnel {

class ChildProcess;
namespace test {
class EngineSteps;
}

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
    // IPv4 lookup of a server host name: the first address, or none. Default: the system's
    // resolver. The engine puts its own time limit around it.
    std::function<QCoro::Task<std::optional<QString>>(QString host)> lookupIpv4;
    // A free loopback port; default: WindowsEngine::freeLocalPort.
    std::function<quint16()> localPort;
    // Asks the core to end at once; default: ChildProcess::kill. On Windows the end may come
    // later than the request (a process held by a driver).
    std::function<void(ChildProcess &core)> terminateCore;
    EngineTimings timings;
};

// `line` with every one of `secrets` (see nodeSecrets) masked, whatever its letter case.
QString maskSecrets(QString line, const QStringList &secrets);

// A network interface as the probes see it.
struct NetworkInterfaceInfo {
    QString name;         // the system's name
    QString friendlyName; // on Windows the adapter's own name
    QList<QHostAddress> addresses;
};

// The computer's network interfaces with all their addresses, in the system's order.
QList<NetworkInterfaceInfo> networkInterfaces();

// The source address for node measurement outside the tunnel: among `interfaces` other than
// the one named `tunName`, in order, the first IPv4 address that is neither loopback nor
// link-local; none when there is no such address.
std::optional<QString> pingSourceAmong(const QList<NetworkInterfaceInfo> &interfaces,
                                       const QString &tunName);

// The system resolver's first IPv4 address for `host`, or none; no time limit of its own.
QCoro::Task<std::optional<QString>> systemLookupIpv4(QString host);

class WindowsEngine : public VpnEngine {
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
    ~WindowsEngine() override;
    WindowsEngine(const WindowsEngine &) = delete;
    WindowsEngine &operator=(const WindowsEngine &) = delete;

    // --- supervisor
    QCoro::Task<std::optional<QString>> prepare(ConnectMode mode) override;
    QCoro::Task<> start(ConnectMode mode, nlohmann::ordered_json nodeConfig) override;
    QCoro::Task<> stop() override;
    bool coreInstalled() const;
    QString engineDir() const;
    QString corePath() const;
    QString runFile() const;
    static quint16 freeLocalPort();

    const std::shared_ptr<ChildProcess> &process() const { return m_process; }
    const std::optional<QString> &proxyAddress() const { return m_proxyAddress; }
    const std::optional<ConnectMode> &activeMode() const { return m_activeMode; }
    const std::optional<QString> &tunName() const { return m_tunName; }

    // --- system proxy
    QCoro::Task<> restoreAfterRestart();

    // --- probes
    QCoro::Task<bool> checkInternet() override;
    QCoro::Task<std::optional<QString>> pingSource() override;
    ProbeSettings probeSettings() const;

    // --- elevation and autostart
    static QCoro::Task<bool> isElevated();
    QCoro::Task<bool> relaunchElevated() const;
    static QCoro::Task<bool> isAutostartEnabled();
    QCoro::Task<bool> setAutostart(bool enable) const;
    static QString encodePowerShell(const QString &script);
    // `text` for inside a PowerShell single-quoted string: every character PowerShell takes
    // for a single quote (the apostrophe and U+2018 to U+201B) written twice.
    static QString escapeForSingleQuotes(const QString &text);
    static QString autostartScript(bool enable, const QString &exePath);

    // --- connection log
    void note(const QString &message);
    std::optional<QString> logPath() const;
    QStringList logTail() const { return m_logLines; }
    const QStringList &logLines() const { return m_logLines; }
    QCoro::Task<QStringList> readLog() const;
    const std::optional<QString> &adapterError() const { return m_adapterError; }

  private:
    // Tests drive the steps below one by one.
    friend class test::EngineSteps;

    QCoro::Task<> _killStaleCore();
    QCoro::Task<> _removeStaleAdapters();
    static void _deleteQuietly(const QString &file);
    QCoro::Task<> _setSystemProxy(int port);
    QCoro::Task<> _clearSystemProxy();
    void _notifyProxyChanged();
    void _addLog(const QString &line);
    void _appendToFile(const QString &line);
    QString selfExecutable() const;
    QCoro::Task<ResolvedHosts> resolveServerHosts(nlohmann::ordered_json nodeConfig);
    std::pair<int, int> drawProxyPorts() const;
    void onCoreExit(const ChildProcess *proc, int exitCode);

    EngineOptions m_options;
    std::shared_ptr<ChildProcess> m_process;
    std::optional<QString> m_proxyAddress;
    std::optional<ConnectMode> m_activeMode;
    std::optional<QString> m_tunName;
    std::optional<QString> m_adapterError;
    QStringList m_logLines;
    // Expires with the engine: coroutines and callbacks that outlive it stop at their check.
    quint64 m_startGeneration = 0;
    // Starts run one at a time: two overlapping starts would stop, set and clear the system
    // proxy around each other's core.
    bool m_starting = false;
    std::unique_ptr<SignalRelay> m_startFinished = std::make_unique<SignalRelay>();
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarnel
