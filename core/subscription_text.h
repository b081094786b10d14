// Text helpers shared by the subscription sources.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace tarnel::subtext {

// White space as the service's texts use it: Unicode spaces plus the byte-order mark.
bool isSpace(QChar c);
// `text` without white space (and byte-order marks) at either end.
QString trim(const QString &text);
// A JSON value as text: a string as is, anything else as its compact JSON.
QString textForm(const nlohmann::ordered_json &value);

} // namespace tarnel::subtext
