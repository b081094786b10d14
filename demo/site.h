// The demo's small web site, a stand-in for any site on the internet: one page that says
// which demo node it came through (or that it came directly), and a connectivity-check
// answer. The demo client's shop and support links lead here too.
#pragma once

#include "loopback/fixture_server.h"

#include <QString>

namespace tarnel::demo {

// The page for a visit through the node titled `nodeTitle`; empty for a direct visit.
loopback::FixtureResponse sitePage(const QString &nodeTitle);

} // namespace tarnel::demo
