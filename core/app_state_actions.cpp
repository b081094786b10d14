// Account, settings and update actions: each answers the screen with a message or notifies.
#include "core/app_state.h"

#include "core/preference_keys.h"

#include <algorithm>

namespace tarnel {

namespace {
// For the login page when something other than the service's own answer went wrong.
const QString kAccountFailure =
    QStringLiteral("Не получилось. Попробуйте ещё раз, а если не выйдет — напишите в поддержку.");
} // namespace

// Parses the pasted text and fetches the subscription with the key, keeping the key only when the
// answer is usable. It returns the page's message, or nullopt on success; on success the nodes are
// applied and measured in the background.
QCoro::Task<std::optional<QString>> AppState::addKey(QString text)
{
    const std::optional<QString> key = parseSubscriptionKey(text);
    if (!key)
        co_return QStringLiteral(
            "Это не похоже на ключ. Скопируйте ссылку целиком из бота или с сайта.");
    SubscriptionResult result;
    std::exception_ptr failure; // no co_await inside a handler: reported after it
    try {
        result = co_await subscriptionClient.fetch(*key);
        // An empty node list is accepted only for an expired subscription, so such an account can
        // still sign in. Otherwise the service's notice or a fixed text is returned and nothing is
        // saved.
        if (result.nodes.isEmpty() && !result.info.expired())
            co_return result.notice.value_or(
                QStringLiteral("Сервер не прислал узлы. Напишите в поддержку."));
        // Saved only after the check above, so a rejected key never replaces the stored token.
        co_await _saveToken(*key);
    } catch (const SubscriptionException &e) {
        co_return e.message;
    } catch (...) {
        failure = std::current_exception();
    }
    // Any failure other than SubscriptionException is logged and replaced with the general account
    // message.
    if (failure)
        co_return _accountFailure(failure);
    _applyResult(result);
    // Not awaited: the page gets its answer at once, and the measurement fills pings and notifies
    // when it ends.
    detach(measurePings(), QStringLiteral("ping measurement"));
    co_return std::nullopt;
}

// Shared by all three account actions for failures that are not SubscriptionException.
QString AppState::_accountFailure(std::exception_ptr failure)
{
    // The page shows a message, never an exception; the log keeps what happened for support.
    engine.note(QStringLiteral("Вход: ") + describeException(failure));
    return kAccountFailure;
}

QCoro::Task<> AppState::_saveToken(QString key)
{
    // The token is a credential: it is kept sealed for the user, never as plain preference text.
    co_await preferences.setProtected(prefkey::subToken, key);
    token = key;
}

QCoro::Task<std::optional<QString>> AppState::requestEmailCode(QString email)
{
    std::exception_ptr failure;
    try {
        co_await subscriptionClient.requestEmailCode(email.trimmed());
    } catch (const SubscriptionException &e) {
        co_return e.message;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return _accountFailure(failure);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppState::loginByEmail(QString email, QString code)
{
    QString key;
    std::exception_ptr failure;
    try {
        key = co_await subscriptionClient.loginByEmail(email.trimmed(), code.trimmed());
    } catch (const SubscriptionException &e) {
        co_return e.message;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return _accountFailure(failure);
    // The returned key goes through addKey, so a login is checked, saved and applied exactly like
    // a pasted key.
    co_return co_await addKey(key);
}

QCoro::Task<> AppState::removeKey()
{
    // The link is stopped before the stored key and the cached nodes are removed.
    co_await disconnect();
    // All four entries are removed, so the next start finds no token, no cached list or figures,
    // and no chosen node.
    for (const QString &name :
         {prefkey::subToken, prefkey::cachedNodes, prefkey::cachedInfo, prefkey::selectedNode})
        co_await preferences.remove(name);
    token.reset();
    // Uses _replaceNodes instead of plain assignment, so the generation bump makes any remembered
    // first node stale.
    _replaceNodes({});
    info = SubInfo::empty();
    notice.reset();
    selectedId = kAutoNode;
    notify();
}

QCoro::Task<> AppState::setMode(ConnectMode m)
{
    // Read before disconnecting, because disconnect turns the link off.
    const bool wasOn = link == LinkState::on;
    if (wasOn)
        co_await disconnect();
    mode = m;
    co_await preferences.setString(prefkey::connectMode, connectModeText(m));
    notify();
    // Detached, so the settings change returns without waiting for the new connection.
    if (wasOn)
        detach(connect(), QStringLiteral("connect in the new mode"));
}

QCoro::Task<> AppState::setShowStreet(bool v)
{
    showStreet = v;
    co_await preferences.setBool(prefkey::showStreet, v);
    // When the option is turned off and the chosen node is a street node, the selection goes back
    // to automatic.
    if (!v) {
        const auto chosen = std::find_if(nodes.begin(), nodes.end(),
                                         [this](const VNode &n) { return n.id == selectedId; });
        if (chosen != nodes.end() && chosen->isStreet())
            co_await selectNode(kAutoNode);
    }
    notify();
}

QCoro::Task<> AppState::setConnectOnLaunch(bool v)
{
    connectOnLaunch = v;
    co_await preferences.setBool(prefkey::connectOnLaunch, v);
    notify();
}

QCoro::Task<> AppState::setStartWithWindows(bool v)
{
    // A second call is ignored while the first is still in flight.
    if (autostartBusy)
        co_return;
    autostartBusy = true;
    autostartError.reset();
    notify();
    try {
        co_await engine.setAutostart(v); // the outcome is read back from the system below
    } catch (...) {
        engine.note(QStringLiteral("Автозапуск: ") + describeException(std::current_exception()));
    }
    bool known = true; // the switch keeps its last known state when the system cannot tell
    try {
        startWithWindows = co_await engine.isAutostartEnabled();
    } catch (...) {
        engine.note(QStringLiteral("Автозапуск: ") + describeException(std::current_exception()));
        known = false;
    }
    // A mismatch between the requested state and the state read back is reported even when
    // setAutostart did not throw.
    if (!known || startWithWindows != v)
        autostartError = QStringLiteral("Не получилось изменить: Windows не дал разрешение. "
                                        "Нажмите ещё раз и подтвердите запрос.");
    autostartBusy = false;
    notify();
}

QCoro::Task<> AppState::checkForUpdate(bool manual)
{
    // No check runs while another check, a download or an installation is in progress;
    // downloadProgress holds a value from the start of a download until it ends.
    if (checkingUpdate || installing || downloadProgress)
        co_return;
    checkingUpdate = true;
    // Only a manual check clears and sets the message and unhides a hidden offer; an automatic
    // check only replaces the offer.
    if (manual)
        updateMessage.reset();
    notify();
    try {
        const std::optional<AppUpdate> found = co_await updater.check();
        if (found) {
            update = found;
            if (manual)
                updateHidden = false;
        }
        if (manual)
            updateMessage = found ? QStringLiteral("Доступна версия ") + found->version
                                  : QStringLiteral("У вас последняя версия");
    } catch (const UpdateException &e) {
        engine.note(e.message());
        if (manual)
            updateMessage = QStringLiteral("Не удалось проверить. Попробуйте позже.");
    } catch (...) {
        // Any other exception is rethrown to the caller after checkingUpdate is cleared, so the
        // flag never stays set.
        checkingUpdate = false;
        notify();
        throw;
    }
    checkingUpdate = false;
    notify();
}

QCoro::Task<> AppState::installUpdate()
{
    if (!update || downloadProgress || installing)
        co_return;
    // A copy, so a check that replaces update meanwhile cannot change what is downloaded and
    // installed.
    const AppUpdate offer = *update;
    updateError.reset();
    downloadProgress = 0.0;
    notify();
    // The progress callback can run after this object is gone; the QPointer turns such calls into
    // no-ops.
    QPointer<AppState> self(this);
    try {
        const QString file = co_await updater.download(offer, [self](double p) {
            if (!self)
                return;
            self->downloadProgress = p;
            self->notify();
        });
        const bool wasOn = link == LinkState::on;
        // Written before the installer runs, and removed again below if the installer refuses.
        co_await preferences.setBool(prefkey::resumeConnect, wasOn);
        downloadProgress.reset();
        installing = true;
        notify();
        engine.note(QStringLiteral("Устанавливаю версию ") + offer.version);
        // The link is stopped only after the download, so it stays up while the file is fetched.
        if (wasOn)
            co_await disconnect();
        std::exception_ptr refused; // no co_await inside a handler: undo after it
        try {
            co_await updater.install(file);
        } catch (const UpdateException &) {
            refused = std::current_exception();
        }
        if (refused) {
            // The old version stays: undo the reconnect request and bring the link back.
            co_await preferences.remove(prefkey::resumeConnect);
            if (wasOn)
                detach(connect(), QStringLiteral("reconnect after a refused installer"));
            // Rethrown to the outer handler, so the refusal's message lands in updateError and
            // installing is cleared.
            std::rethrow_exception(refused);
        }
    } catch (const UpdateException &e) {
        updateError = e.message();
        installing = false;
    } catch (...) {
        engine.note(QStringLiteral("Обновление: ") + describeException(std::current_exception()));
        updateError = QStringLiteral(
            "Не удалось скачать обновление. Проверьте интернет и попробуйте ещё раз.");
    }
    // Progress is cleared on every path; after a successful install, installing stays true.
    downloadProgress.reset();
    notify();
}

void AppState::hideUpdate()
{
    updateHidden = true;
    notify();
}

} // namespace tarnel
