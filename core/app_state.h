// The application's one controller: everything the screens show, the preferences, start-up,
// the connection state machine with its watchdog, and the account, settings and update actions.
#pragma once

#include "core/async.h"
#include "core/preferences.h"
#include "core/subscription.h"
#include "core/types.h"
#include "core/updater.h"
#include "core/windows_engine.h"

#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace tarnel {

// Every timing the connection logic and start-up depend on; defaults are the product's values.
struct AppTimings {
    Millis pingWait = 6s;           // longest wait for the measurement before an automatic attempt
    Millis budgetChosen = 15s;      // a node the user chose
    Millis budgetAuto = 12s;        // automatic: answered or never measured
    Millis budgetSilent = 7s;       // automatic: measured and silent
    Millis firstProbeDelay = 800ms; // after the core's start
    Millis probePause = 1s;         // between probes while waiting for traffic
    Millis watchdogPeriod = 30s;
    Millis watchdogProbeSpacing = 5s; // between the three probes of one check
    Millis reconnectPause = 2s;
    Millis reconnectWindow = 120s;
    int reconnectsAllowed = 3;
    Millis refreshPeriod = std::chrono::hours(6);
    Millis firstUpdateCheck = 4s;
};

// What the controller is built from. Tests replace the parts; the defaults are the product's.
struct AppStateOptions {
    QString preferencesPath = Preferences::defaultPath();
    QStringList subscriptionBases = SubscriptionClient::defaultBases();
    SubscriptionTimings subscriptionTimings;
    QList<QSslCertificate> extraCa; // trusted beside the system's (tests serve their own HTTPS)
    EngineOptions engine; // its exitApplication ends the process after the elevated restart
    UpdaterConfig updater;
    AppTimings timings;
};

// The nodes of the preferences' "cached_nodes" text: every one of them, or none when any part
// of the text is broken.
QList<VNode> cachedNodesFromText(const QString &text);
// The figures of the "cached_info" text; the empty SubInfo when the text is broken.
SubInfo cachedInfoFromText(const QString &text);

class AppState : public QObject {
    Q_OBJECT
  public:
    using PingMap = tarnel::PingMap;

    explicit AppState(QStringList args, AppStateOptions options = {});
    ~AppState() override;

    // ----- fields the screens read -----
    QStringList args;
    Preferences preferences;
    WindowsEngine engine;
    SubscriptionClient subscriptionClient;
    std::optional<QString> token;
    QList<VNode> nodes;
    SubInfo info;
    std::optional<QString> notice;
    bool refreshing = false;
    bool ready = false;
    bool offline = false;
    LinkState link = LinkState::off;
    QString selectedId = QStringLiteral("auto");
    std::optional<VNode> activeNode;
    std::optional<QString> error;
    std::optional<QDateTime> connectedAt;
    ConnectMode mode = ConnectMode::tun;
    bool connectOnLaunch = false;
    bool showStreet = false;
    bool startWithWindows = false;
    bool autostartBusy = false;
    std::optional<QString> autostartError;
    PingMap pings;
    std::unique_ptr<QTimer> watchdog;
    bool checking = false;
    QList<QDateTime> reconnects;
    int attempt = 0;
    bool userStopped = false;
    Updater updater;
    std::optional<AppUpdate> update;
    bool updateHidden = false;
    std::optional<double> downloadProgress;
    bool installing = false;
    std::optional<QString> updateError;
    bool checkingUpdate = false;
    std::optional<QString> updateMessage;
    std::optional<QDateTime> updatedAt;

    const AppTimings &timings() const { return m_timings; }

    // ----- start-up and subscription -----
    QCoro::Task<> init();
    QCoro::Task<> refreshNodes();
    QCoro::Task<QString> updateSubscription();
    QCoro::Task<> selectNode(QString id);

    // ----- connection -----
    // `first`: the node to try first in automatic mode; it counts only while the node list
    // it came from is still the current one.
    QCoro::Task<> connect(std::optional<VNode> first = std::nullopt);
    QCoro::Task<> disconnect();
    QCoro::Task<> toggle();
    QCoro::Task<> measurePings();

    // ----- account, settings, update -----
    QCoro::Task<std::optional<QString>> addKey(QString text);
    QCoro::Task<std::optional<QString>> requestEmailCode(QString email);
    QCoro::Task<std::optional<QString>> loginByEmail(QString email, QString code);
    QCoro::Task<> removeKey();
    QCoro::Task<> setMode(ConnectMode m);
    QCoro::Task<> setShowStreet(bool v);
    QCoro::Task<> setConnectOnLaunch(bool v);
    QCoro::Task<> setStartWithWindows(bool v);
    QCoro::Task<> checkForUpdate(bool manual = false);
    QCoro::Task<> installUpdate();
    void hideUpdate();

  signals:
    // Every change of a shown value ends with this; observers read the fields.
    void changed();

  private:
    void notify();
    QCoro::Task<> _afterKeyLoaded();
    void _applyResult(const SubscriptionResult &result);
    QCoro::Task<> _cache();
    QCoro::Task<> _saveToken(QString key);
    void _loadCachedNodes();
    void _loadCachedInfo();
    void _replaceNodes(QList<VNode> list);

    QCoro::Task<> _connect(std::optional<VNode> first, int firstGeneration);
    QCoro::Task<> _pingNode(QString id, Endpoint endpoint, std::optional<QString> source);
    QList<VNode> _tryList(const std::optional<VNode> &first) const;
    QCoro::Task<bool> _waitForInternet(int myAttempt, Millis budget);
    QCoro::Task<> _stopStaleCore(int myAttempt);
    void _startWatchdog();
    void _cancelWatchdog();
    QCoro::Task<> _checkLink();
    QCoro::Task<> _reconnect();
    void _onCoreExit();
    void _fail(const QString &message);
    Millis _budgetFor(const VNode &node, bool automatic) const;

    AppTimings m_timings;
    QTimer m_refreshTimer;
    // Bumped whenever `nodes` is replaced: a remembered node is "the same node" only while the
    // list it came from is still the current one.
    int m_nodesGeneration = 0;
    int m_activeNodeGeneration = -1;
    // The attempt value taken by the newest attempt that began (disconnect bumps `attempt` too).
    int m_lastAttemptBegun = 0;
};

} // namespace tarnel
