#include "ui/app/host_platform.h"

#include <windows.h>

#include <shellscalingapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace tarnel {

unsigned monitorDpi(void *monitor)
{
    UINT x = 96;
    UINT y = 96;
    if (FAILED(GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y)))
        return 96;
    return x;
}

WId nativeParentOf(WId window)
{
    HWND parent = GetAncestor(reinterpret_cast<HWND>(window), GA_PARENT);
    return parent == GetDesktopWindow() ? 0 : reinterpret_cast<WId>(parent);
}

void quitHost(int code)
{
    PostQuitMessage(code);
}

// This library may use another C runtime than the host: its streams are reopened on the
// console the host made, as the host did with its own.
void resyncOutputStreams()
{
    if (!std::freopen("CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (!std::freopen("CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

} // namespace tarnel
