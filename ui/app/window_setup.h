// The window options applied before anything is drawn.
#pragma once

#include "ui/app/window_services.h"

namespace tarnel {

WindowOptions tarnelWindowOptions();

// Applies the options, shows and focuses the window unless `hidden` (a start at logon stays
// in the notification area), and turns close prevention on.
void setupWindow(WindowManager &windows, const WindowOptions &options, bool hidden);

} // namespace tarnel
