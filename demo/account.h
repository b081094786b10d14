// The account ("cabinet") endpoints of the demo service. Any address may ask for a one-time
// code, which the console shows in place of an e-mail; with the right code the demo address
// gets its subscription link, any other address an answer without a subscription.
#pragma once

#include "loopback/fixture_server.h"

#include <QMap>
#include <QString>

namespace tarnel::demo {

class DemoAccount {
  public:
    DemoAccount(QString email, QString subscriptionUrl);

    loopback::FixtureResponse resendCode(const loopback::ReceivedRequest &request);
    loopback::FixtureResponse login(const loopback::ReceivedRequest &request);

  private:
    QString m_email;
    QString m_subscriptionUrl;
    QMap<QString, QString> m_codes; // address in lower case -> the code last sent, until used
};

} // namespace tarnel::demo
