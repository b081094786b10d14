// Text helpers shared by the subscription sources.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

namespace tarnel::subtext {

// White space as the service's texts use it: Unicode spaces plus the byte-order mark.
bool isSpace(QChar c);
bool isSpace(char32_t c);
// `text` without white space (and byte-order marks) at either end.
QString trim(const QString &text);
QStringView trimmed(QStringView text);
// A JSON value as text: a string as is, anything else as its compact JSON.
QString textForm(const nlohmann::ordered_json &value);

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, nothing cut short.
bool isValidUtf8(QByteArrayView bytes);
// Valid UTF-8 without white space at either end, as `trimmed` does on text.
QByteArrayView trimmedUtf8(QByteArrayView bytes);

} // namespace tarnel::subtext
