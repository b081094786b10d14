/*
 * Turns state values into the main page's strings and figures, each depending on its arguments
 * alone.
 */
#include "ui/glavnaya/glavnaya_texts.h"

#include "core/app_state.h"

#include <algorithm>

namespace tarnel {

QString statusWord(LinkState link)
{
    switch (link) {
    case LinkState::off:
        return QStringLiteral("Отключено");
    case LinkState::connecting:
        return QStringLiteral("Подключаем");
    case LinkState::on:
        return QStringLiteral("Подключено");
    case LinkState::failed:
        // The failed state, and any other value, falls through to the failure word.
        break;
    }
    return QStringLiteral("Не подключилось");
}

const VNode *shownNode(const AppState &state)
{
    // Points into the active node's optional itself; otherwise the first node whose id matches
    // selectedId.
    if (state.activeNode)
        return &*state.activeNode;
    for (const VNode &node : state.nodes)
        if (node.id == state.selectedId)
            return &node;
    return nullptr;
}

std::optional<QString> nodeLineText(LinkState link, const VNode *node)
{
    const QString name = node ? node->title : QStringLiteral("Авто");
    switch (link) {
    case LinkState::off:
        return QStringLiteral("Выбрано: ") + name;
    case LinkState::connecting:
        return QStringLiteral("Пробуем: ") + name;
    case LinkState::on:
        return name;
    case LinkState::failed:
        break;
    }
    return std::nullopt;
}

QString _duration(qint64 seconds)
{
    // Negative input shows as 00:00:00 and hours are not capped; 3725 gives 01:02:05.
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString dayWord(qint64 n)
{
    const qint64 last = n % 10;
    const qint64 lastTwo = n % 100;
    // Chooses by the last digits: 21 gives день, 11 дней, 22 дня, 12 дней, 5 дней.
    if (last == 1 && lastTwo != 11)
        return QStringLiteral("день");
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        return QStringLiteral("дня");
    return QStringLiteral("дней");
}

bool renewOffered(const SubInfo &info, const QDateTime &now)
{
    const std::optional<qint64> days = info.daysLeft(now);
    // Five days left offer renewal and six do not, unless expired; with unknown days it depends on
    // expiry alone.
    return info.expired(now) || (days && *days <= 5);
}

QString expiryLine(const SubInfo &info)
{
    if (!info.expire)
        return {};
    return QStringLiteral("до ") +
           info.expire->toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

QString gigabytesText(double bytes)
{
    // Formats with a point and then swaps it for a comma: 13421772800 bytes is 12.5 GiB, shown as
    // 12,5.
    return QString::number(bytes / kGigabyte, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

double usedFraction(const SubInfo &info)
{
    if (info.total <= 0)
        return 0;
    // Example: 9 of 10 used gives 0.9; overuse is capped at 1.
    return std::clamp(double(info.used) / double(info.total), 0.0, 1.0);
}

double bytesLeft(const SubInfo &info)
{
    // Overuse gives 0 left; a negative total holds the result at 0.
    return std::clamp(double(info.total - info.used), 0.0, std::max(double(info.total), 0.0));
}

QString pingText(const std::optional<int> &ms)
{
    return ms ? QStringLiteral("%1 мс").arg(*ms) : QStringLiteral("нет ответа");
}

} // namespace tarnel
