// The host's top-level window on Windows: an HWND of Tarnel.exe, worked on with Win32.
#include "ui/app/host_window_manager.h"

#include <windows.h>

#include <shellscalingapi.h>

namespace tarnel {
namespace {

// On Windows a WId holds the HWND itself, so the cast changes only the type.
HWND hwnd(WId window)
{
    return reinterpret_cast<HWND>(window);
}

UINT dpiOf(HMONITOR monitor)
{
    UINT x = 96;
    UINT y = 96;
    // Falls back to 96 DPI, which is 100 % scaling, when the query fails.
    return SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) ? x : 96;
}

} // namespace

void HostTopLevel::setTitle(const QString &title) const
{
    if (const WId window = handle())
        SetWindowTextW(hwnd(window), reinterpret_cast<const wchar_t *>(title.utf16()));
}

void HostTopLevel::placeCentred(QSize size) const
{
    const WId window = handle();
    if (!window)
        return;
    POINT pointer{};
    GetCursorPos(&pointer);
    // The monitor under the pointer, or the nearest one when the pointer is on none.
    HMONITOR monitor = MonitorFromPoint(pointer, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    const UINT dpi = dpiOf(monitor);
    // Converts device-independent size to physical pixels: a width of 980 at 144 DPI gives
    // MulDiv(980, 144, 96) = 1470.
    const int width = MulDiv(size.width(), int(dpi), 96);
    const int height = MulDiv(size.height(), int(dpi), 96);
    const RECT &work = info.rcWork;
    // Centres the window in the work area: a work area from 0 to 1920 with width 1470 gives x =
    // 225. A window wider than the work area starts left of it.
    const int x = work.left + (work.right - work.left - width) / 2;
    const int y = work.top + (work.bottom - work.top - height) / 2;
    SetWindowPos(hwnd(window), nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void HostTopLevel::setVisible(bool visible) const
{
    if (const WId window = handle())
        ShowWindow(hwnd(window), !visible                 ? SW_HIDE
                                 : IsIconic(hwnd(window)) ? SW_RESTORE
                                                          : SW_SHOW);
}

bool HostTopLevel::isVisible() const
{
    const WId window = handle();
    return window && IsWindowVisible(hwnd(window));
}

void HostTopLevel::activate() const
{
    if (const WId window = handle())
        SetForegroundWindow(hwnd(window));
}

void HostTopLevel::minimize() const
{
    if (const WId window = handle())
        ShowWindow(hwnd(window), SW_MINIMIZE);
}

void HostTopLevel::setMaximized(bool maximized) const
{
    if (const WId window = handle())
        ShowWindow(hwnd(window), maximized ? SW_MAXIMIZE : SW_RESTORE);
}

bool HostTopLevel::isMaximized() const
{
    const WId window = handle();
    return window && IsZoomed(hwnd(window));
}

void HostTopLevel::beginMove() const
{
    // The press went to the view's window, which holds the capture: the host's window takes the
    // press as one on its caption and runs the system's move loop.
    if (const WId window = handle()) {
        ReleaseCapture();
        SendMessageW(hwnd(window), WM_NCLBUTTONDOWN, HTCAPTION, 0);
    }
}

void HostTopLevel::close() const
{
    // Posting rather than sending sends WM_CLOSE through the host's own handling later, where
    // hostWindowMessage can still keep the window.
    if (const WId window = handle())
        PostMessageW(hwnd(window), WM_CLOSE, 0, 0);
}

std::optional<intptr_t> hostWindowMessage(HostWindowManager &manager,
                                          const TopLevelMessage &message)
{
    switch (message.message) {
    case WM_CLOSE:
        // The close box hides the window instead, when the application says so.
        if (manager.interceptClose())
            return 0;
        return std::nullopt;
    case WM_GETMINMAXINFO: {
        const QSize minimum = manager.minimumSize();
        // With no minimum set, the system's own tracking limits stand.
        if (minimum.isEmpty())
            return std::nullopt;
        // GetDpiForWindow returns 0 on failure, hence the fallback to 96 below; a minimum width of
        // 640 at 120 DPI becomes 800 physical pixels.
        const UINT dpi = GetDpiForWindow(hwnd(message.window));
        auto *limits = reinterpret_cast<MINMAXINFO *>(message.lparam);
        limits->ptMinTrackSize.x = MulDiv(minimum.width(), int(dpi ? dpi : 96), 96);
        limits->ptMinTrackSize.y = MulDiv(minimum.height(), int(dpi ? dpi : 96), 96);
        return 0;
    }
    default:
        return std::nullopt;
    }
}

} // namespace tarnel
