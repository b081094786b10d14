/*
 * Fakes the sign-in service's two endpoints for the demo. resendCode draws a six-digit code, keeps
 * it under the lowercased address and prints it with say. login checks that code, spends it and
 * returns the subscription link only for the account's own address. A refusal is a 400 with an
 * "error" member. A second resend for the same address replaces the earlier code.
 */
#include "demo/account.h"

#include "demo/console.h"

#include <QRandomGenerator>

#include <nlohmann/json.hpp>

namespace tarnel::demo {

namespace {
using Json = nlohmann::ordered_json;
using loopback::FixtureResponse;

FixtureResponse answer(int status, const Json &body)
{
    return FixtureResponse::json(status, QByteArray::fromStdString(body.dump()));
}

FixtureResponse refuse(const char *message)
{
    return answer(400, {{"error", message}});
}

// The request's member `name` as text, or empty when the body or the member is not what the
// client sends.
QString member(const loopback::ReceivedRequest &request, const char *name)
{
    // Parsing without exceptions yields a discarded value for bad JSON, which is not an object, so
    // member returns empty.
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains(name) || !body[name].is_string())
        return {};
    return QString::fromStdString(body[name].get<std::string>()).trimmed();
}
} // namespace

DemoAccount::DemoAccount(QString email, QString subscriptionUrl)
    : m_email(std::move(email)), m_subscriptionUrl(std::move(subscriptionUrl))
{
}

FixtureResponse DemoAccount::resendCode(const loopback::ReceivedRequest &request)
{
    const QString email = member(request, "email");
    if (!email.contains(u'@'))
        return refuse("Это не похоже на адрес почты.");
    // The bounds give 100000 to 999999, always six digits.
    const QString code = QString::number(QRandomGenerator::system()->bounded(100000, 1000000));
    m_codes[email.toLower()] = code;
    say(QStringLiteral("One-time code for %1: %2").arg(email, code));
    return answer(200, Json::object());
}

FixtureResponse DemoAccount::login(const loopback::ReceivedRequest &request)
{
    const QString email = member(request, "email").toLower();
    const QString code = member(request, "code");
    const auto sent = m_codes.constFind(email);
    if (sent == m_codes.constEnd() || code.isEmpty() || *sent != code)
        return refuse("Код не подошёл. Проверьте его или запросите новый.");
    // The code is spent before the address check, so it works once whether or not that address has
    // a subscription.
    m_codes.remove(email);
    if (email != m_email.toLower()) {
        say(QStringLiteral("Login of %1: no subscription on that address").arg(email));
        // An address without a subscription still gets a 200, only without "subscription_url".
        return answer(200, Json::object());
    }
    say(QStringLiteral("Login of %1: subscription link sent").arg(email));
    return answer(200, {{"subscription_url", m_subscriptionUrl.toStdString()}});
}

} // namespace tarnel::demo
