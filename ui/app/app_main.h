// The application as the program runs it.
#pragma once

#include "core/app_state.h"

namespace tarnel {

// Prepares the platform, starts the toolkit and the window, makes the one AppState from
// `options` with the program's arguments and runs `init`; returns the exit code. The product
// passes the default options; test programs pass loopback ones.
int runApplication(int argc, char **argv, AppStateOptions options);

} // namespace tarnel
