// What the program does from the toolkit's start to its end: the window, the one AppState,
// the root view and start-up.
#pragma once

#include "core/app_state.h"

class QApplication;

namespace tarnel {

// Runs the application until it quits; returns the exit code. `args` without the program path.
int runTarnel(QApplication &app, QStringList args, AppStateOptions options = {});

} // namespace tarnel
