// Whether traffic gets through the running core, and the local address for node measurement
// outside the tunnel.
#include "core/windows_engine.h"

#include <QNetworkInterface>

#include "tarnel/build_settings.h"

namespace tarnel {

namespace {
bool namedAs(const NetworkInterfaceInfo &iface, const QString &name)
{
    // Windows lists adapters by an internal name; the adapter's own name is the friendly one.
    return iface.name == name || iface.friendlyName == name;
}
} // namespace

// Copies each interface's system name and its Qt human-readable name, which is the adapter's own
// name on Windows, and keeps only the IP of each address entry, dropping netmask and broadcast.
QList<NetworkInterfaceInfo> networkInterfaces()
{
    QList<NetworkInterfaceInfo> out;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        NetworkInterfaceInfo info{iface.name(), iface.humanReadableName(), {}};
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            info.addresses << entry.ip();
        out << info;
    }
    return out;
}

std::optional<QString> pingSourceAmong(const QList<NetworkInterfaceInfo> &interfaces,
                                       const QString &tunName)
{
    for (const NetworkInterfaceInfo &iface : interfaces) {
        if (namedAs(iface, tunName))
            continue;
        for (const QHostAddress &ip : iface.addresses) {
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback() &&
                !ip.isLinkLocal())
                return ip.toString();
        }
    }
    return std::nullopt;
}

// Empty probeUrls in the options fall back to the build's list; the time limits and trusted CAs
// always come from the options.
ProbeSettings WindowsEngine::probeSettings() const
{
    ProbeSettings s;
    s.urls = m_options.probeUrls;
    if (s.urls.isEmpty()) {
        for (std::string_view url : build::kProbeUrls)
            s.urls << QString::fromUtf8(url.data(), qsizetype(url.size()));
    }
    s.openLimit = m_options.timings.probeOpen;
    s.responseLimit = m_options.timings.probeResponse;
    s.trustedCa = m_options.probeTrustedCa;
    return s;
}

// Without a core the answer is false. In proxy mode the probe goes through the local proxy
// address. In tunnel mode it goes direct, but only once an interface matching m_tunName is listed,
// so a missing adapter gives false instead of a probe over the ordinary route.
QCoro::Task<bool> WindowsEngine::checkInternet()
{
    if (!m_process)
        co_return false;
    if (!m_tunName) {
        if (!m_proxyAddress)
            co_return false;
        co_return co_await checkConnection(m_proxyAddress, probeSettings());
    }
    for (const NetworkInterfaceInfo &iface : networkInterfaces()) {
        if (namedAs(iface, *m_tunName))
            co_return co_await checkConnection(std::nullopt, probeSettings());
    }
    co_return false; // the adapter does not exist, or not yet
}

// Only tunnel mode has an interface to avoid; proxy mode gives none.
QCoro::Task<std::optional<QString>> WindowsEngine::pingSource()
{
    if (!m_tunName)
        co_return std::nullopt;
    co_return pingSourceAmong(networkInterfaces(), *m_tunName);
}

} // namespace tarnel
