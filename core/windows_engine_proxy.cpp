// The user's system proxy: registry values written through "reg", a marker and a logon reset
// so that a proxy pointing at a dead port does not outlive the client.
#include "core/child_process.h"
#include "core/system_tools.h"
#include "core/windows_engine.h"

namespace tarnel {

namespace {
const QString kInternetSettings =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
const QString kRunOnce =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
const QString kTarnelKey = QStringLiteral("HKCU\\Software\\Tarnel");
const QString kMarker = QStringLiteral("tarnel_proxy_active");
const QString kResetValue = QStringLiteral("TarnelProxyReset");
const QString kResetCommand = QStringLiteral(
    "reg add \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\" /v "
    "ProxyEnable /t REG_DWORD /d 0 /f");
const QString kBypass = QStringLiteral("localhost;127.*;10.*;192.168.*;<local>");

constexpr unsigned long kSettingsChanged = 39;
constexpr unsigned long kRefresh = 37;

// Exit code and output ignored; only a failure to start "reg" at all is an error.
QCoro::Task<int> reg(QStringList args)
{
    co_return co_await runTool(ChildSpec{toolPath(QStringLiteral("reg")), std::move(args), {}, {}});
}

QCoro::Task<> regAdd(QString key, QString name, QString type, QString data)
{
    co_await reg({QStringLiteral("add"), key, QStringLiteral("/v"), name, QStringLiteral("/t"),
                  type, QStringLiteral("/d"), data, QStringLiteral("/f")});
}

QCoro::Task<> regDelete(QString key, QString name)
{
    co_await reg({QStringLiteral("delete"), key, QStringLiteral("/v"), name, QStringLiteral("/f")});
}

} // namespace

QCoro::Task<> WindowsEngine::_setSystemProxy(int port)
{
    const std::weak_ptr<bool> alive = m_alive;
    const QString sz = QStringLiteral("REG_SZ");
    // The way back (marker, logon reset) is in place before the proxy is switched on.
    co_await regAdd(kTarnelKey, kMarker, sz, QStringLiteral("1"));
    co_await regAdd(kRunOnce, kResetValue, sz, kResetCommand);
    co_await regAdd(kInternetSettings, QStringLiteral("ProxyServer"), sz,
                    QStringLiteral("127.0.0.1:%1").arg(port));
    co_await regAdd(kInternetSettings, QStringLiteral("ProxyOverride"), sz, kBypass);
    co_await regAdd(kInternetSettings, QStringLiteral("ProxyEnable"), QStringLiteral("REG_DWORD"),
                    QStringLiteral("1"));
    if (!alive.expired())
        _notifyProxyChanged();
}

QCoro::Task<> WindowsEngine::_clearSystemProxy()
{
    const std::weak_ptr<bool> alive = m_alive;
    co_await regAdd(kInternetSettings, QStringLiteral("ProxyEnable"), QStringLiteral("REG_DWORD"),
                    QStringLiteral("0"));
    co_await regDelete(kTarnelKey, kMarker);
    co_await regDelete(kRunOnce, kResetValue);
    if (!alive.expired())
        _notifyProxyChanged();
}

void WindowsEngine::_notifyProxyChanged()
{
    try {
        const InternetSetOptionFn setOption = loadInternetSetOption();
        setOption(nullptr, kSettingsChanged, nullptr, 0);
        setOption(nullptr, kRefresh, nullptr, 0);
    } catch (const std::exception &e) {
        _addLog(QStringLiteral("Не удалось уведомить систему о прокси: ") +
                QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> WindowsEngine::restoreAfterRestart()
{
    const std::weak_ptr<bool> alive = m_alive;
    co_await _killStaleCore();
    const int marker =
        co_await reg({QStringLiteral("query"), kTarnelKey, QStringLiteral("/v"), kMarker});
    // The marker outlived the run that set it: that run never switched the proxy off.
    if (marker == 0 && !alive.expired())
        co_await _clearSystemProxy();
}

} // namespace tarnel
