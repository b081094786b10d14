// What the main page writes: the status word, the node line, the connected time, the
// subscription's figures and the pings. Pure functions of the values shown.
#pragma once

#include "core/subscription.h"
#include "core/types.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarnel {

class AppState;

// "Отключено", "Подключаем", "Подключено" or "Не подключилось".
QString statusWord(LinkState link);

// The node the control panel names: the active node, else the selected one, else none. It
// points into `state` and holds until the state changes.
const VNode *shownNode(const AppState &state);

// The node line's text: "Выбрано: …", "Пробуем: …" or the name alone; none when failed.
std::optional<QString> nodeLineText(LinkState link, const VNode *node);

// Elapsed seconds as hours, minutes and seconds, each of at least two digits: 100:00:00.
QString _duration(qint64 seconds);

// "день", "дня" or "дней" after the number `n`.
QString dayWord(qint64 n);

// Whether the card offers "Продлить": the subscription ended or ends within five days.
bool renewOffered(const SubInfo &info, const QDateTime &now = QDateTime::currentDateTime());

// "до 05.03.2026" for a known expiry, empty without one.
QString expiryLine(const SubInfo &info);

inline constexpr double kGigabyte = 1073741824.0;

// Bytes as gigabytes with exactly one decimal and a decimal comma: "12,5".
QString gigabytesText(double bytes);

// The street traffic used, kept between 0 and 1; 0 without an allowance.
double usedFraction(const SubInfo &info);

// The street traffic left in bytes, kept between 0 and the allowance.
double bytesLeft(const SubInfo &info);

// A measured node's ping: "42 мс", or "нет ответа" for a node that did not answer.
QString pingText(const std::optional<int> &ms);

} // namespace tarnel
