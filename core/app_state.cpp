// Start-up, the subscription's nodes and their cache.
#include "core/app_state.h"

#include "core/diagnostics.h"
#include "core/preference_keys.h"

#include <algorithm>

namespace tarnel {

namespace {
const QString kUnsealFailed =
    QStringLiteral("Сохранённый ключ не открывается на этом компьютере: войдите заново");
} // namespace

AppState::AppState(QStringList arguments, AppStateOptions options)
    : args(std::move(arguments)), preferences(options.preferencesPath),
      engine(std::move(options.engine)),
      subscriptionClient(preferences, options.subscriptionBases, options.extraCa,
                         options.subscriptionTimings),
      updater(std::move(options.updater)), m_timings(options.timings)
{
}

AppState::~AppState() = default;

void AppState::notify()
{
    emit changed();
}

QCoro::Task<> AppState::init()
{
    token = _loadToken();
    selectedId = (co_await preferences.getString(prefkey::selectedNode)).value_or(kAutoNode);
    connectOnLaunch = (co_await preferences.getBool(prefkey::connectOnLaunch)).value_or(false);
    showStreet = (co_await preferences.getBool(prefkey::showStreet)).value_or(showStreet);
    // Only the exact text "proxy" selects browsers-only; anything else is the first offered mode.
    mode = (co_await preferences.getString(prefkey::connectMode)) == QStringLiteral("proxy")
               ? ConnectMode::systemProxy
               : ConnectMode::tun;
    if (const std::optional<QString> clearText = _loadCachedNodes())
        co_await _sealNodeCache(*clearText);
    _loadCachedInfo();

    QPointer<AppState> self(this);
    engine.onExit = [self] {
        if (self)
            self->_onCoreExit();
    };
    try {
        startWithWindows = co_await engine.isAutostartEnabled();
    } catch (...) {
        startWithWindows = false; // the switch shows "off"; changing it tells what goes wrong
    }
    try {
        co_await engine.restoreAfterRestart();
    } catch (...) {
        diagnostic(QStringLiteral("restoreAfterRestart: ") +
                   describeException(std::current_exception()));
    }

    ready = true;
    notify();
    if (token)
        detach(_afterKeyLoaded(), QStringLiteral("first refresh"));

    // A precise timer: a coarse one may fire its six hours some minutes early.
    m_refreshTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (token)
            detach(refreshNodes(), QStringLiteral("periodic refresh"));
        detach(checkForUpdate(false), QStringLiteral("periodic update check"));
    });
    m_refreshTimer.start(m_timings.refreshPeriod);
    QTimer::singleShot(m_timings.firstUpdateCheck, Qt::PreciseTimer, this,
                       [this] { detach(checkForUpdate(false), QStringLiteral("update check")); });
}

std::optional<QString> AppState::_loadToken()
{
    try {
        return preferences.protectedString(prefkey::subToken);
    } catch (const std::exception &) {
        // Sealed for another user or computer (a copied profile): signed out, data kept, so
        // that nothing is lost should the seal open again.
        engine.note(kUnsealFailed);
        return std::nullopt;
    }
}

std::optional<QString> AppState::_loadCachedNodes()
{
    std::optional<QString> text;
    std::optional<QString> clearText; // written by an older version, unsealed
    try {
        text = preferences.protectedString(prefkey::cachedNodes);
        if (!text)
            text = clearText = preferences.string(prefkey::cachedNodes);
        if (!text)
            return std::nullopt;
        _replaceNodes(nodesFromCache(*text));
    } catch (const std::exception &) {
        _replaceNodes({}); // all or nothing: a partial list would hide nodes silently
        return std::nullopt;
    }
    return clearText;
}

QCoro::Task<> AppState::_sealNodeCache(QString clearText)
{
    try {
        co_await preferences.setProtected(prefkey::cachedNodes, clearText);
    } catch (...) {
        // Stays as it was; the next refresh stores the nodes sealed.
    }
}

void AppState::_loadCachedInfo()
{
    const auto text = preferences.string(prefkey::cachedInfo);
    if (!text)
        return;
    try {
        info = infoFromCache(*text);
    } catch (const std::exception &) {
        info = SubInfo::empty();
    }
}

void AppState::_replaceNodes(QList<VNode> list)
{
    nodes = std::move(list);
    ++m_nodesGeneration;
}

QCoro::Task<> AppState::_afterKeyLoaded()
{
    co_await refreshNodes();
    detach(measurePings(), QStringLiteral("ping measurement"));
    const bool resume = (co_await preferences.getBool(prefkey::resumeConnect)).value_or(false);
    if (resume) {
        co_await preferences.remove(prefkey::resumeConnect);
        detach(connect(), QStringLiteral("connect after update"));
    } else if (args.contains(QStringLiteral("--connect")) || connectOnLaunch) {
        detach(connect(), QStringLiteral("connect at start"));
    }
}

QCoro::Task<> AppState::refreshNodes()
{
    if (!token)
        co_return;
    refreshing = true;
    notify();
    const QString asked = *token;
    try {
        const SubscriptionResult result = co_await subscriptionClient.fetch(asked);
        // A key removed or replaced meanwhile: its nodes must not come back (nor into the cache).
        if (token == asked) {
            _applyResult(result);
            offline = false;
        }
    } catch (const SubscriptionException &e) {
        if (token == asked) {
            offline = e.offline;
            if (!e.offline)
                notice = e.message;
        }
    } catch (...) {
        refreshing = false;
        notify();
        throw;
    }
    refreshing = false;
    notify();
}

void AppState::_applyResult(const SubscriptionResult &result)
{
    info = result.info;
    notice = result.notice;
    updatedAt = QDateTime::currentDateTime();
    if (!result.nodes.isEmpty())
        _replaceNodes(result.nodes);
    const bool known = std::any_of(nodes.begin(), nodes.end(),
                                   [this](const VNode &n) { return n.id == selectedId; });
    if (selectedId != kAutoNode && !known)
        selectedId =
            kAutoNode; // in memory only: the stored choice waits for the service to return it
    detach(_cache(), QStringLiteral("node cache"));
    notify();
}

QCoro::Task<> AppState::_cache()
{
    Json array = Json::array();
    for (const VNode &node : nodes)
        array.push_back(node.toJson());
    // The nodes carry their credentials: sealed like the token.
    co_await preferences.setProtected(prefkey::cachedNodes, QString::fromStdString(array.dump()));
    co_await preferences.setString(prefkey::cachedInfo,
                                   QString::fromStdString(info.toJson().dump()));
}

QCoro::Task<QString> AppState::updateSubscription()
{
    co_await refreshNodes();
    detach(measurePings(), QStringLiteral("ping measurement"));
    if (offline)
        co_return QStringLiteral("Нет связи с сервером. Показаны сохранённые данные.");
    if (notice)
        co_return QString(*notice); // QCoro moves from a co_returned lvalue: hand it a copy
    co_return QStringLiteral("Подписка обновлена");
}

QCoro::Task<> AppState::selectNode(QString id)
{
    selectedId = id;
    co_await preferences.setString(prefkey::selectedNode, id);
    notify();
    if (link == LinkState::on || link == LinkState::connecting) {
        co_await disconnect();
        detach(connect(), QStringLiteral("connect after a new choice"));
    }
}

} // namespace tarnel
