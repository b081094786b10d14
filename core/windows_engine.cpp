// The core supervisor: starting, watching and stopping the core process, and the clean-up of
// what earlier runs left behind.
#include "core/windows_engine.h"

#include "core/child_process.h"
#include "core/files.h"
#include "core/system_tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTimer>

#include <coroutine>

namespace tarnel {

namespace {
#ifdef Q_OS_WIN
const QString kCoreFile = QStringLiteral("tarnel-core.exe");
#else
const QString kCoreFile = QStringLiteral("tarnel-core");
#endif
const QString kRunFileName = QStringLiteral("tarnel-run.json");

const QString kRemoveAdaptersScript = QStringLiteral(
    "Get-PnpDevice -Class Net -ErrorAction SilentlyContinue | Where-Object { $_.InstanceId "
    "-like 'SWD\\WINTUN\\*' -and $_.FriendlyName -like 'Tarnel*' } | ForEach-Object { pnputil "
    "/remove-device $_.InstanceId | Out-Null }");

} // namespace

QCoro::Task<std::optional<QString>> systemLookupIpv4(QString host)
{
    SignalRelay answered; // fired from the lookup's callback, so FirstOf can wait for it
    FirstOf first(-1ms);
    first.on(&answered, &SignalRelay::fired, 0);
    auto result = std::make_shared<std::optional<QString>>();
    QObject context; // destroyed first: a late answer no longer reaches the relay
    QHostInfo::lookupHost(host, &context, [result, &answered](const QHostInfo &info) {
        for (const QHostAddress &a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                *result = a.toString();
                break;
            }
        }
        answered.fire();
    });
    co_await first;
    co_return *result;
}

namespace {

// Parks the caller for good: the application is ending and nothing after this may run.
struct Forever {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};
} // namespace

EngineException::EngineException(const QString &text)
    : std::runtime_error(text.toStdString()), message(text)
{
}

VpnEngine::~VpnEngine() = default;

WindowsEngine::WindowsEngine(EngineOptions options) : m_options(std::move(options))
{
    if (!m_options.lookupIpv4)
        m_options.lookupIpv4 = systemLookupIpv4;
    if (!m_options.exitApplication)
        m_options.exitApplication = [](int code) { QCoreApplication::exit(code); };
    if (!m_options.localPort)
        m_options.localPort = freeLocalPort;
    if (!m_options.terminateCore)
        m_options.terminateCore = [](ChildProcess &core) { core.kill(); };
}

WindowsEngine::~WindowsEngine()
{
    if (m_process)
        m_process->onExit = nullptr; // ended by ChildProcess's destructor, unannounced
}

QString WindowsEngine::engineDir() const
{
    if (!m_options.engineDir.isEmpty())
        return m_options.engineDir;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("engine"));
}

QString WindowsEngine::corePath() const
{
    return QDir(engineDir()).filePath(kCoreFile);
}

QString WindowsEngine::runFile() const
{
    const QString dir = m_options.runFileDir.isEmpty() ? userTempDir() : m_options.runFileDir;
    return QDir(dir).filePath(kRunFileName);
}

bool WindowsEngine::coreInstalled() const
{
    return QFileInfo(corePath()).isFile();
}

quint16 WindowsEngine::freeLocalPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free local port: " + server.errorString().toStdString());
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

std::pair<int, int> WindowsEngine::drawProxyPorts() const
{
    // Two separate draws: the system may hand out the port it has just taken back, and two
    // inbounds on one port would keep the core from starting.
    const int http = m_options.localPort();
    for (int draw = 0; draw < 100; ++draw) {
        const int socks = m_options.localPort();
        if (socks != http)
            return {http, socks};
    }
    throw std::runtime_error("no second free local port");
}

QCoro::Task<std::optional<QString>> WindowsEngine::prepare(ConnectMode mode)
{
    if (mode != ConnectMode::tun || co_await isElevated())
        co_return std::nullopt;
    if (!co_await relaunchElevated())
        co_return kElevationDeniedText;
    // The elevated copy connects on its own; this one ends and must do nothing more.
    m_options.exitApplication(0);
    co_await Forever{};
    co_return std::nullopt;
}

QCoro::Task<ResolvedHosts> WindowsEngine::resolveServerHosts(nlohmann::ordered_json nodeConfig)
{
    ResolvedHosts resolved;
    for (const std::string &host : serverHosts(nodeConfig)) {
        // A lookup that fails or runs out of time leaves the server under its name.
        const auto address = co_await withTimeout(
            m_options.lookupIpv4(QString::fromStdString(host)), m_options.timings.hostLookup);
        if (address && *address)
            resolved[host] = (*address)->toStdString();
    }
    co_return resolved;
}

QCoro::Task<> WindowsEngine::start(ConnectMode mode, nlohmann::ordered_json nodeConfig)
{
    const std::weak_ptr<bool> alive = m_alive;
    while (m_starting) {
        FirstOf turn(Millis(-1));
        turn.on(m_startFinished.get(), &SignalRelay::fired, 0);
        co_await turn;
        if (alive.expired())
            co_return;
    }
    m_starting = true;
    const auto release = qScopeGuard([this, alive] {
        if (alive.expired())
            return;
        m_starting = false;
        m_startFinished->fire();
    });

    const bool tun = mode == ConnectMode::tun;
    const quint64 generation = ++m_startGeneration;
    co_await stop();
    co_await _killStaleCore();
    m_adapterError.reset();
    if (!coreInstalled())
        throw EngineException(kCoreMissingText);

    ResolvedHosts resolved;
    if (tun)
        resolved = co_await resolveServerHosts(nodeConfig);
    std::optional<int> httpPort;
    std::optional<int> socksPort;
    if (!tun)
        std::tie(httpPort, socksPort) = drawProxyPorts();
    if (tun)
        co_await _removeStaleAdapters();
    const QString adapter =
        QStringLiteral("Tarnel-%1").arg(QRandomGenerator::global()->bounded(1000, 10000));

    std::vector<std::string> dropped;
    const nlohmann::ordered_json config = buildRunConfig(nodeConfig, mode, httpPort, socksPort,
                                                         resolved, adapter.toStdString(), &dropped);
    if (!dropped.empty()) {
        QStringList names; // the names only: a value may be a credential
        for (const std::string &name : dropped)
            names << QString::fromStdString(name);
        note(QStringLiteral("Из настроек узла убраны поля, которые ядро спутало бы с полями "
                            "клиента: ") +
             names.join(QStringLiteral(", ")));
    }
    const QString file = runFile();
    // The run file holds the node's credentials: owner-only, never seen half-written.
    writeFileAtomically(file, QByteArray::fromStdString(config.dump()), true);

    // The core may echo the node's credentials (a rejected id): they never reach the log.
    QStringList secrets;
    for (const std::string &secret : nodeSecrets(nodeConfig))
        secrets << QString::fromStdString(secret);
    auto proc = std::make_shared<ChildProcess>();
    // Output and exit are wired before the start so that nothing the core does is missed.
    proc->onStdoutLine = proc->onStderrLine = [this, alive, secrets](const QString &line) {
        if (!alive.expired())
            _addLog(maskSecrets(line, secrets));
    };
    proc->onExit = [this, alive, raw = proc.get()](int code) {
        if (!alive.expired())
            onCoreExit(raw, code);
    };
    try {
        co_await proc->start(ChildSpec{corePath(),
                                       {QStringLiteral("run"), QStringLiteral("-c"), file},
                                       engineDir(),
                                       {{QStringLiteral("XRAY_LOCATION_ASSET"), engineDir()}}});
    } catch (...) {
        // No core will read it, and it holds the node's credentials.
        _deleteQuietly(file);
        throw;
    }

    m_process = proc;
    m_proxyAddress.reset();
    if (!tun)
        m_proxyAddress = QStringLiteral("127.0.0.1:%1").arg(*httpPort);
    m_tunName.reset();
    if (tun)
        m_tunName = adapter;
    m_activeMode = mode;
    // An exit that came before the process was recorded here passed the identity test by.
    if (!proc->running())
        onCoreExit(proc.get(), proc->exitCode());

    // A newer start writes the same file and removes it on its own timer: removing it here
    // could come before the newer core has read it.
    QTimer::singleShot(m_options.timings.runFileLifetime, Qt::PreciseTimer,
                       [this, alive, file, generation] {
                           if (alive.expired() || m_startGeneration == generation)
                               _deleteQuietly(file);
                       });
    if (tun)
        co_return;
    co_await _setSystemProxy(*httpPort);
    // The core ended (or was stopped) while the proxy was being set: its clear may have run
    // before the set finished, so the proxy would stay on, pointing at a dead port.
    if (!alive.expired() && m_process != proc && m_startGeneration == generation)
        co_await _clearSystemProxy();
}

void WindowsEngine::onCoreExit(const ChildProcess *proc, int exitCode)
{
    if (m_process.get() != proc)
        return; // a stop or a newer start came first
    _addLog(QStringLiteral("Ядро завершилось, код %1").arg(exitCode));
    // Kept alive to the end of this call: the process object is running this very handler.
    const std::shared_ptr<ChildProcess> ended = std::exchange(m_process, nullptr);
    m_proxyAddress.reset();
    _deleteQuietly(runFile());
    detach(_clearSystemProxy(), QStringLiteral("clearing the system proxy after the core exited"));
    if (onExit)
        onExit();
}

QCoro::Task<> WindowsEngine::stop()
{
    const std::shared_ptr<ChildProcess> proc = std::exchange(m_process, nullptr);
    m_proxyAddress.reset();
    m_tunName.reset();
    std::exception_ptr clearError;
    if (m_activeMode == ConnectMode::systemProxy) {
        try {
            co_await _clearSystemProxy();
        } catch (...) {
            clearError = std::current_exception(); // the core is still ended below
        }
    }
    m_activeMode.reset();
    if (proc) {
        m_options.terminateCore(*proc);
        co_await proc->waitForExit(m_options.timings.stopWait);
    }
    if (clearError)
        std::rethrow_exception(clearError);
}

QCoro::Task<> WindowsEngine::_killStaleCore()
{
    // Exit code ignored: usually there is nothing to end.
    co_await runTool(
        ChildSpec{toolPath(QStringLiteral("taskkill")),
                  {QStringLiteral("/F"), QStringLiteral("/IM"), QStringLiteral("tarnel-core.exe")},
                  {},
                  {}});
}

QCoro::Task<> WindowsEngine::_removeStaleAdapters()
{
    std::weak_ptr<bool> alive = m_alive;
    QString failure;
    try {
        const std::optional<int> code = co_await withTimeout(
            runTool(ChildSpec{toolPath(QStringLiteral("powershell")),
                              {QStringLiteral("-NoProfile"), QStringLiteral("-WindowStyle"),
                               QStringLiteral("Hidden"), QStringLiteral("-Command"),
                               kRemoveAdaptersScript},
                              {},
                              {}}),
            m_options.timings.adapterCleanup);
        if (!code)
            failure = QStringLiteral("нет ответа за %1 с")
                          .arg(m_options.timings.adapterCleanup.count() / 1000.0);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty() && !alive.expired())
        note(QStringLiteral("Не удалось убрать старые адаптеры: ") + failure);
}

void WindowsEngine::_deleteQuietly(const QString &file)
{
    if (QFileInfo::exists(file))
        QFile::remove(file);
}

} // namespace tarnel
