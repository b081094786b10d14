// The connection state machine: attempts told apart by a generation counter, the wait for
// traffic, the watchdog and reconnection, and the node measurement.
#include "core/app_state.h"

#include "core/preference_keys.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>
#include <vector>

namespace tarnel {

namespace {
// Reads the node's remarks, dumping them as JSON text when they are not a string, and uses a dash
// when no country is found; the result is used only in the log line.
QString countryOrDash(const VNode &node)
{
    const auto remarks = node.config.find("remarks");
    QString text;
    if (remarks != node.config.end() && !remarks->is_null())
        text = remarks->is_string() ? QString::fromStdString(remarks->get<std::string>())
                                    : QString::fromStdString(remarks->dump());
    return countryFromRemark(text).value_or(QStringLiteral("-"));
}

// Opens one TCP connection and reports the connect time, or nullopt when it failed.
QCoro::Task<std::optional<int>> pingOnce(Endpoint endpoint, std::optional<QString> source)
{
    // The socket lives in this coroutine's frame, so it is destroyed when the coroutine ends,
    // after abort.
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy); // the node itself is measured, never a proxy
    // A source address that cannot be bound counts as no answer.
    if (source && !socket.bind(QHostAddress(*source), 0))
        co_return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    FirstOf outcome(Millis(-1)); // the system's own connection time-out bounds it
    // connected is id 0 and errorOccurred is id 1; both are connected before connectToHost, as
    // FirstOf requires.
    outcome.on(&socket, &QTcpSocket::connected, 0).on(&socket, &QTcpSocket::errorOccurred, 1);
    socket.connectToHost(endpoint.host, quint16(endpoint.port));
    const int winner = co_await outcome;
    // Read after the queued resumption, so the figure also includes the event-loop delay.
    const qint64 elapsed = clock.elapsed();
    socket.abort();
    if (winner != 0)
        co_return std::nullopt;
    co_return int(elapsed);
}
} // namespace

QCoro::Task<> AppState::toggle()
{
    // A link that is still connecting is stopped as well, so toggling during an attempt cancels
    // it.
    if (link == LinkState::on || link == LinkState::connecting)
        co_await disconnect();
    else
        co_await connect();
}

QCoro::Task<> AppState::connect(std::optional<VNode> first)
{
    // The first node carries the generation of the list it came from; -1 when no node is given.
    const int generation = first ? m_nodesGeneration : -1;
    co_await _connect(std::move(first), generation);
}

QCoro::Task<> AppState::_connect(std::optional<VNode> first, int firstGeneration)
{
    // A connect while an attempt is running or the link is up is ignored.
    if (link == LinkState::connecting || link == LinkState::on)
        co_return;
    if (nodes.isEmpty()) {
        co_await refreshNodes();
        if (nodes.isEmpty()) {
            _fail(notice.value_or(QStringLiteral(
                "Не удалось загрузить узлы. Проверьте интернет и попробуйте ещё раз.")));
            co_return;
        }
    }
    // prepare returns a message when the mode cannot be used; in that case nothing is started.
    if (const auto refusal = co_await engine.prepare(mode)) {
        _fail(*refusal);
        co_return;
    }

    // Every attempt and every disconnect increments attempt. After each await, attempt !=
    // myAttempt means this attempt was cancelled or replaced and must not touch shared state.
    const int myAttempt = ++attempt;
    m_lastAttemptBegun = myAttempt;
    userStopped = false;
    error.reset();
    _setLink(LinkState::connecting);
    notify();

    const bool automatic = selectedId == kAutoNode;
    if (automatic) {
        try {
            // The measurement gets at most pingWait; after a time-out it keeps running, and the
            // order uses whatever pings have arrived.
            co_await withTimeout(measurePings(), m_timings.pingWait);
        } catch (...) {
            // A failed measurement only leaves the order as it is.
        }
        if (attempt != myAttempt)
            co_return;
    }

    // A first node remembered from a list that has since been replaced is ignored, and the normal
    // order is used.
    const bool firstStillCurrent = first && firstGeneration == m_nodesGeneration;
    const QList<VNode> tryList = _tryList(firstStillCurrent ? first : std::nullopt);
    std::optional<QString> lastError;
    for (const VNode &node : tryList) {
        if (attempt != myAttempt)
            co_return;
        activeNode = node;
        // Recorded so _reconnect can pass this node back as first, together with its generation.
        m_activeNodeGeneration = m_nodesGeneration;
        notify();
        engine.note(QStringLiteral("Подключаю: %1 (%2)").arg(node.title, countryOrDash(node)));

        try {
            co_await engine.start(mode, node.config);
        } catch (const EngineException &) {
            if (attempt == myAttempt)
                _fail(QStringLiteral("Не найден файл ядра. Переустановите Tarnel."));
            co_return;
        } catch (...) {
            lastError = QStringLiteral("Не запустилось ядро: ") +
                        describeException(std::current_exception());
            continue;
        }
        // A cancel during start leaves the launched core running; _stopStaleCore stops it unless a
        // newer attempt owns it.
        if (attempt != myAttempt) {
            co_await _stopStaleCore(myAttempt);
            co_return;
        }

        const bool ok = co_await _waitForInternet(myAttempt, _budgetFor(node, automatic));
        if (ok) {
            if (attempt != myAttempt)
                co_return;
            _setLink(LinkState::on);
            connectedAt = QDateTime::currentDateTime();
            error.reset();
            _startWatchdog();
            notify();
            engine.note(QStringLiteral("Подключено: ") + node.title);
            co_return;
        }
        lastError = QStringLiteral("Узел «%1» не ответил.").arg(node.title);
        engine.note(*lastError);
        // An adapter error ends the attempt with its own message instead of trying the remaining
        // nodes.
        if (engine.adapterError() && attempt == myAttempt) {
            const QString adapterMessage = *engine.adapterError();
            co_await engine.stop();
            if (attempt == myAttempt) // a cancel during the stop has the last word
                _fail(adapterMessage);
            co_return;
        }
    }

    if (attempt != myAttempt)
        co_return;
    // Every node failed, or the list was empty: the last core is stopped, and the last node's
    // error is shown, or the general message when no error was recorded.
    co_await engine.stop();
    if (attempt != myAttempt)
        co_return;
    _fail(lastError.value_or(
        QStringLiteral("Ни один узел не ответил. Проверьте интернет или выберите другой узел.")));
}

// A disconnect that came while this attempt's start was still running leaves the core that
// start launched running, with the system proxy pointing at it, while the screens say "off".
// Stop it only while no newer attempt has begun: attempts are the engine's only users, so the
// current core is then this attempt's own; once a newer one began, whatever runs is its.
QCoro::Task<> AppState::_stopStaleCore(int myAttempt)
{
    if (m_lastAttemptBegun != myAttempt || !engine.process())
        co_return;
    co_await engine.stop();
}

// A chosen node gives a list holding only that node, which is empty when the node is gone, so
// _connect then fails. Automatic mode takes autoOrder, puts responding nodes first, and moves
// first to the front only when both its id and config still match.
QList<VNode> AppState::_tryList(const std::optional<VNode> &first) const
{
    if (selectedId != kAutoNode) {
        QList<VNode> chosen;
        for (const VNode &node : nodes)
            if (node.id == selectedId)
                chosen.append(node);
        return chosen;
    }
    QList<VNode> list = preferResponding(autoOrder(nodes, showStreet), pings);
    if (first) {
        const auto it = std::find_if(list.begin(), list.end(), [&](const VNode &n) {
            return n.id == first->id && n.config == first->config;
        });
        if (it != list.end()) {
            VNode moved = *it;
            list.erase(it);
            list.prepend(moved);
        }
    }
    return list;
}

// With the default timings, a chosen node gets 15 s. An automatic node with a pings entry but no
// value (measured, silent) gets 7 s, and one that answered or was never measured gets 12 s.
Millis AppState::_budgetFor(const VNode &node, bool automatic) const
{
    if (!automatic)
        return m_timings.budgetChosen;
    const auto it = pings.find(node.id);
    const bool silent = it != pings.end() && !it->second.has_value();
    return silent ? m_timings.budgetSilent : m_timings.budgetAuto;
}

QCoro::Task<bool> AppState::_waitForInternet(int myAttempt, Millis budget)
{
    QElapsedTimer clock; // the first delay counts against the budget
    clock.start();
    co_await sleepFor(m_timings.firstProbeDelay);
    // Probing stops when the budget is spent, the attempt is replaced or the core process is gone.
    while (clock.elapsed() < budget.count() && attempt == myAttempt &&
           engine.process() != nullptr) {
        const Millis remaining = budget - Millis(clock.elapsed());
        if (remaining.count() < 0)
            break;
        // Each probe is limited to the remaining budget. For example, with a 7 s budget the first
        // probe starts at 0.8 s and may last up to 6.2 s; a false or timed-out answer waits
        // probePause and tries again.
        const std::optional<bool> answer = co_await withTimeout(engine.checkInternet(), remaining);
        if (answer.value_or(false))
            co_return true;
        co_await sleepFor(m_timings.probePause);
    }
    co_return false;
}

void AppState::_startWatchdog()
{
    // Any previous timer is cancelled first, so only one watchdog ticks.
    _cancelWatchdog();
    watchdog = std::make_unique<QTimer>();
    watchdog->setTimerType(Qt::PreciseTimer);
    QObject::connect(watchdog.get(), &QTimer::timeout, this,
                     [this] { detach(_checkLink(), QStringLiteral("link check")); });
    watchdog->start(m_timings.watchdogPeriod);
}

void AppState::_cancelWatchdog()
{
    if (watchdog) {
        watchdog->stop();
        watchdog.release()->deleteLater(); // may be cancelled from inside its own tick
    }
}

QCoro::Task<> AppState::_checkLink()
{
    if (link != LinkState::on || checking)
        co_return;
    checking = true;
    try {
        // Three failed probes in a row, watchdogProbeSpacing apart, lead to a reconnect; any
        // success, or the link leaving the on state, ends the check.
        for (int i = 1; i <= 3; ++i) {
            const bool ok = co_await engine.checkInternet();
            if (ok || link != LinkState::on) {
                checking = false;
                co_return;
            }
            engine.note(QStringLiteral("Проверка связи не прошла: %1 из 3").arg(i));
            if (i < 3)
                co_await sleepFor(m_timings.watchdogProbeSpacing);
            if (link != LinkState::on) {
                checking = false;
                co_return;
            }
        }
    } catch (...) {
        // checking is cleared on every exit, including an exception from checkInternet, or no
        // later tick would check again.
        checking = false;
        throw;
    }
    // Detached, because _reconnect cancels the watchdog whose tick started this check.
    detach(_reconnect(), QStringLiteral("reconnect"));
    checking = false;
}

QCoro::Task<> AppState::_reconnect()
{
    _cancelWatchdog();
    // Taken before stopping, so the reconnect tries the same node first while its list is still
    // the current one.
    const std::optional<VNode> previous = activeNode;
    const int previousGeneration = m_activeNodeGeneration;
    co_await engine.stop();
    if (userStopped)
        co_return; // the user disconnected meanwhile: the link stays down

    const QDateTime now = QDateTime::currentDateTime();
    const qint64 windowMs = m_timings.reconnectWindow.count();
    // Only reconnects within the last reconnectWindow count; with the defaults, a fourth drop
    // within 120 s ends in failure instead.
    reconnects.removeIf([&](const QDateTime &t) { return t.msecsTo(now) > windowMs; });
    if (reconnects.size() < m_timings.reconnectsAllowed) {
        reconnects.append(now);
        engine.note(QStringLiteral("Связь пропала, переподключаю"));
        // Set to off because _connect refuses to start while the link is on or connecting.
        _setLink(LinkState::off);
        notify();
        co_await sleepFor(m_timings.reconnectPause);
        if (userStopped)
            co_return;
        co_await _connect(previous, previousGeneration);
        co_return;
    }
    // Cleared, so a later connect starts with a fresh allowance; an adapter error takes precedence
    // in the message.
    reconnects.clear();
    _fail(engine.adapterError().value_or(QStringLiteral(
        "Подключение постоянно обрывается. Выберите другой узел или напишите в поддержку.")));
}

void AppState::_onCoreExit()
{
    // A core exit while the link is on, not caused by the user, takes the same reconnect path as a
    // failed check.
    if (!userStopped && link == LinkState::on)
        detach(_reconnect(), QStringLiteral("reconnect after core exit"));
}

QCoro::Task<> AppState::disconnect()
{
    // Incrementing attempt makes any running attempt stop at its next check, and userStopped stops
    // a pending reconnect.
    ++attempt;
    userStopped = true;
    _cancelWatchdog();
    co_await engine.stop();
    _setLink(LinkState::off);
    activeNode.reset();
    connectedAt.reset();
    error.reset();
    notify();
}

QCoro::Task<> AppState::measurePings()
{
    // Measurements are started and left running; they must not outlive the state they fill.
    QPointer<AppState> self(this);
    // The engine is asked for the source address once, and every probe uses it.
    const std::optional<QString> source = co_await engine.pingSource();
    if (!self)
        co_return;
    std::vector<QCoro::Task<>> running; // tasks start at once: all nodes are measured together
    for (const VNode &node : nodes)
        if (const auto endpoint = node.endpoint())
            running.push_back(_pingNode(node.id, *endpoint, source));
    // Waits for all probes before notifying, but each result is stored as soon as it arrives.
    for (auto &task : running)
        co_await std::move(task);
    if (self)
        notify();
}

QCoro::Task<> AppState::_pingNode(QString id, Endpoint endpoint, std::optional<QString> source)
{
    QPointer<AppState> self(this);
    const std::optional<int> connectMs = co_await pingOnce(std::move(endpoint), std::move(source));
    // nullopt is stored as well, which marks the node as measured but silent for _budgetFor.
    if (self)
        pings[id] = connectMs;
}

void AppState::_setLink(LinkState value)
{
    link = value;
}

void AppState::_fail(const QString &message)
{
    // Ends an attempt or reconnect for good; it does not stop the core itself.
    engine.note(QStringLiteral("Ошибка: ") + message);
    _setLink(LinkState::failed);
    activeNode.reset();
    connectedAt.reset();
    error = message;
    _cancelWatchdog();
    notify();
}

} // namespace tarnel
