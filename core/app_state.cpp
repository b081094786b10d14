// Start-up, the subscription's nodes and their cache.
#include "core/app_state.h"

#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace tarnel {

namespace {
const QString kAuto = QStringLiteral("auto");

namespace key {
const QString subToken = QStringLiteral("sub_token");
const QString selectedNode = QStringLiteral("selected_node");
const QString connectOnLaunch = QStringLiteral("connect_on_launch");
const QString showStreet = QStringLiteral("show_street");
const QString connectMode = QStringLiteral("connect_mode");
const QString cachedNodes = QStringLiteral("cached_nodes");
const QString cachedInfo = QStringLiteral("cached_info");
const QString resumeConnect = QStringLiteral("resume_connect");
} // namespace key

void diagnostic(const QString &line)
{
    // Flushes at once, so each diagnostic line is written before the call returns.
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

Json parseJson(const QString &text)
{
    const std::string utf8 = text.toStdString();
    return Json::parse(utf8); // throws on malformed text
}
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
    token = co_await preferences.getProtected(key::subToken);
    // A missing selection means "auto"; a missing showStreet keeps the member's initial value.
    selectedId = (co_await preferences.getString(key::selectedNode)).value_or(kAuto);
    connectOnLaunch = (co_await preferences.getBool(key::connectOnLaunch)).value_or(false);
    showStreet = (co_await preferences.getBool(key::showStreet)).value_or(showStreet);
    // Only the exact text "proxy" selects browsers-only; anything else is the first offered mode.
    mode = (co_await preferences.getString(key::connectMode)) == QStringLiteral("proxy")
               ? ConnectMode::systemProxy
               : ConnectMode::tun;
    _loadCachedNodes();
    _loadCachedInfo();

    // The QPointer makes onExit do nothing once this AppState has been destroyed.
    QPointer<AppState> self(this);
    engine.onExit = [self] {
        if (self)
            self->_onCoreExit();
    };
    startWithWindows = co_await engine.isAutostartEnabled();
    // A failed restore is only logged; start-up continues and still becomes ready.
    try {
        co_await engine.restoreAfterRestart();
    } catch (...) {
        diagnostic(QStringLiteral("restoreAfterRestart: ") +
                   describeException(std::current_exception()));
    }

    // The state is marked ready and announced before the first refresh, so the cached nodes are
    // visible while it runs.
    ready = true;
    notify();
    if (token)
        detach(_afterKeyLoaded(), QStringLiteral("first refresh"));

    m_refreshTimer.setTimerType(Qt::CoarseTimer);
    // Each tick refreshes the nodes when a key is set and always checks for an update; the first
    // update check runs separately after firstUpdateCheck.
    QObject::connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (token)
            detach(refreshNodes(), QStringLiteral("periodic refresh"));
        detach(checkForUpdate(false), QStringLiteral("periodic update check"));
    });
    m_refreshTimer.start(m_timings.refreshPeriod);
    QTimer::singleShot(m_timings.firstUpdateCheck, Qt::PreciseTimer, this,
                       [this] { detach(checkForUpdate(false), QStringLiteral("update check")); });
}

QList<VNode> cachedNodesFromText(const QString &text)
{
    // Any parse error or wrong shape yields an empty list.
    try {
        const Json array = parseJson(text);
        if (!array.is_array())
            throw CachedFormError("cached nodes are not an array");
        QList<VNode> loaded;
        for (const Json &element : array) {
            if (!element.is_object())
                throw CachedFormError("a cached node is not an object");
            loaded.append(VNode::fromJson(element));
        }
        return loaded;
    } catch (const std::exception &) {
        return {}; // all or nothing: a partial list would hide nodes silently
    }
}

SubInfo cachedInfoFromText(const QString &text)
{
    try {
        const Json object = parseJson(text);
        if (!object.is_object())
            throw CachedFormError("cached info is not an object");
        return SubInfo::fromJson(object);
    } catch (const std::exception &) {
        return SubInfo::empty();
    }
}

void AppState::_loadCachedNodes()
{
    // An absent entry leaves the nodes alone; a malformed one replaces them with an empty list.
    if (const auto text = preferences.string(key::cachedNodes))
        _replaceNodes(cachedNodesFromText(*text));
}

void AppState::_loadCachedInfo()
{
    if (const auto text = preferences.string(key::cachedInfo))
        info = cachedInfoFromText(*text);
}

void AppState::_replaceNodes(QList<VNode> list)
{
    nodes = std::move(list);
    // The generation rises on every replacement, even with an identical or empty list.
    ++m_nodesGeneration;
}

QCoro::Task<> AppState::_afterKeyLoaded()
{
    co_await refreshNodes();
    detach(measurePings(), QStringLiteral("ping measurement"));
    // The resume flag is removed before connecting so that it acts once, and it takes precedence
    // over --connect and connectOnLaunch.
    const bool resume = (co_await preferences.getBool(key::resumeConnect)).value_or(false);
    if (resume) {
        co_await preferences.remove(key::resumeConnect);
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
    // The key is copied before the await and compared afterward, since the key can change while
    // the fetch runs.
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
            // An offline failure keeps the previous notice; any other failure shows its message.
            if (!e.offline)
                notice = e.message;
        }
    } catch (...) {
        // Any other exception clears refreshing and notifies before rethrowing, so the flag is not
        // left set.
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
    // An empty node list from the service keeps the current nodes.
    if (!result.nodes.isEmpty())
        _replaceNodes(result.nodes);
    const bool known = std::any_of(nodes.begin(), nodes.end(),
                                   [this](const VNode &n) { return n.id == selectedId; });
    if (selectedId != kAuto && !known)
        selectedId = kAuto; // in memory only: the stored choice waits for the service to return it
    // The cache is written in the background, nodes first and then info.
    detach(_cache(), QStringLiteral("node cache"));
    notify();
}

QCoro::Task<> AppState::_cache()
{
    Json array = Json::array();
    for (const VNode &node : nodes)
        array.push_back(node.toJson());
    co_await preferences.setString(key::cachedNodes, QString::fromStdString(array.dump()));
    co_await preferences.setString(key::cachedInfo, QString::fromStdString(info.toJson().dump()));
}

QCoro::Task<QString> AppState::updateSubscription()
{
    co_await refreshNodes();
    detach(measurePings(), QStringLiteral("ping measurement"));
    // An offline result is reported first, then a service notice, then the plain success text.
    if (offline)
        co_return QStringLiteral("Нет связи с сервером. Показаны сохранённые данные.");
    if (notice)
        co_return QString(*notice); // QCoro moves from a co_returned lvalue: hand it a copy
    co_return QStringLiteral("Подписка обновлена");
}

QCoro::Task<> AppState::selectNode(QString id)
{
    // The choice is stored before reconnecting; while on or connecting, disconnect finishes before
    // the new connect is launched.
    selectedId = id;
    co_await preferences.setString(key::selectedNode, id);
    notify();
    if (link == LinkState::on || link == LinkState::connecting) {
        co_await disconnect();
        detach(connect(), QStringLiteral("connect after a new choice"));
    }
}

} // namespace tarnel
