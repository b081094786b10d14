// What the demo client finds on its first start in the folders of its own that ./run gives it
// (the same variables the client reads: XDG_CONFIG_HOME, TARNEL_COMPAT_STATE): browsers-only
// mode, since whole-computer mode cannot run on the stand-in core, and stand-ins that count the
// user as an administrator. Written only where nothing is yet, so a demo user's changes stay.
#pragma once

#include <QStringList>

namespace tarnel::demo {

// Returns what it wrote, one line each, for the console.
QStringList prepareDemoClient();

} // namespace tarnel::demo
