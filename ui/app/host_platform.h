// What the view engine asks of the windowing system beneath Qt when a host program embeds it.
#pragma once

#include <QtGui/qwindowdefs.h>

namespace tarnel {

// The DPI of a monitor of the host (an HMONITOR on Windows); 96 elsewhere, where the host scales
// its window itself.
unsigned monitorDpi(void *monitor);

// The native parent of `window`, or 0 when there is none or the platform cannot tell.
WId nativeParentOf(WId window);

// Ends the host's message loop with `code`: the host then releases the engine, outside of any
// call into it.
void quitHost(int code);

// Points this library's standard output and error at the console the host has just made.
void resyncOutputStreams();

} // namespace tarnel
