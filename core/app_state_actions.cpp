// Account, settings and update actions: each answers the screen with a message or notifies.
#include "core/app_state.h"

#include <algorithm>

namespace tarnel {

namespace {
const QString kAuto = QStringLiteral("auto");
const QString kSubToken = QStringLiteral("sub_token");
const QString kResumeConnect = QStringLiteral("resume_connect");
} // namespace

QCoro::Task<std::optional<QString>> AppState::addKey(QString text)
{
    const std::optional<QString> key = parseSubscriptionKey(text);
    if (!key)
        co_return QStringLiteral(
            "Это не похоже на ключ. Скопируйте ссылку целиком из бота или с сайта.");
    SubscriptionResult result;
    try {
        result = co_await subscriptionClient.fetch(*key);
    } catch (const SubscriptionException &e) {
        co_return e.message;
    }
    if (result.nodes.isEmpty() && !result.info.expired())
        co_return result.notice.value_or(
            QStringLiteral("Сервер не прислал узлы. Напишите в поддержку."));
    co_await _saveToken(*key);
    _applyResult(result);
    detach(measurePings(), QStringLiteral("ping measurement"));
    co_return std::nullopt;
}

QCoro::Task<> AppState::_saveToken(QString key)
{
    // The token is a credential: it is kept sealed for the user, never as plain preference text.
    co_await preferences.setProtected(kSubToken, key);
    token = key;
}

QCoro::Task<std::optional<QString>> AppState::requestEmailCode(QString email)
{
    try {
        co_await subscriptionClient.requestEmailCode(email.trimmed());
    } catch (const SubscriptionException &e) {
        co_return e.message;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppState::loginByEmail(QString email, QString code)
{
    QString key;
    try {
        key = co_await subscriptionClient.loginByEmail(email.trimmed(), code.trimmed());
    } catch (const SubscriptionException &e) {
        co_return e.message;
    }
    co_return co_await addKey(key);
}

QCoro::Task<> AppState::removeKey()
{
    co_await disconnect();
    for (const char *name : {"sub_token", "cached_nodes", "cached_info", "selected_node"})
        co_await preferences.remove(QString::fromLatin1(name));
    token.reset();
    _replaceNodes({});
    info = SubInfo::empty();
    notice.reset();
    selectedId = kAuto;
    notify();
}

QCoro::Task<> AppState::setMode(ConnectMode m)
{
    const bool wasOn = link == LinkState::on;
    if (wasOn)
        co_await disconnect();
    mode = m;
    co_await preferences.setString(QStringLiteral("connect_mode"), connectModeText(m));
    notify();
    if (wasOn)
        detach(connect(), QStringLiteral("connect in the new mode"));
}

QCoro::Task<> AppState::setShowStreet(bool v)
{
    showStreet = v;
    co_await preferences.setBool(QStringLiteral("show_street"), v);
    if (!v) {
        const auto chosen = std::find_if(nodes.begin(), nodes.end(),
                                         [this](const VNode &n) { return n.id == selectedId; });
        if (chosen != nodes.end() && chosen->isStreet())
            co_await selectNode(kAuto);
    }
    notify();
}

QCoro::Task<> AppState::setConnectOnLaunch(bool v)
{
    connectOnLaunch = v;
    co_await preferences.setBool(QStringLiteral("connect_on_launch"), v);
    notify();
}

QCoro::Task<> AppState::setStartWithWindows(bool v)
{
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
    startWithWindows = co_await engine.isAutostartEnabled();
    if (startWithWindows != v)
        autostartError = QStringLiteral("Не получилось изменить: Windows не дал разрешение. "
                                        "Нажмите ещё раз и подтвердите запрос.");
    autostartBusy = false;
    notify();
}

QCoro::Task<> AppState::checkForUpdate(bool manual)
{
    if (checkingUpdate || installing || downloadProgress)
        co_return;
    checkingUpdate = true;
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
    const AppUpdate offer = *update;
    updateError.reset();
    downloadProgress = 0.0;
    notify();
    QPointer<AppState> self(this);
    try {
        const QString file = co_await updater.download(offer, [self](double p) {
            if (!self)
                return;
            self->downloadProgress = p;
            self->notify();
        });
        const bool wasOn = link == LinkState::on;
        co_await preferences.setBool(kResumeConnect, wasOn);
        downloadProgress.reset();
        installing = true;
        notify();
        engine.note(QStringLiteral("Устанавливаю версию ") + offer.version);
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
            co_await preferences.remove(kResumeConnect);
            if (wasOn)
                detach(connect(), QStringLiteral("reconnect after a refused installer"));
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
    downloadProgress.reset();
    notify();
}

void AppState::hideUpdate()
{
    updateHidden = true;
    notify();
}

} // namespace tarnel
