// Process set-up that makes this system look enough like Windows for the engine: done once,
// first thing in main (and in test mains that need it).
#pragma once

#include <QString>

namespace tarnel {

// Elsewhere than on Windows: puts the stand-ins' folder first on the process's own PATH (the
// engine itself runs them by full path, core/system_tools.h), and sets LOCALAPPDATA to the XDG
// data home when it is unset. On Windows it does nothing.
void preparePlatform();

// The stand-ins' folder: $TARNEL_COMPAT_BIN_DIR when set, else "compat-bin" beside the running
// executable. Empty on Windows.
QString compatBinDir();

} // namespace tarnel
