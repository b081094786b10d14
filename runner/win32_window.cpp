/*
 * Keeps one shared window class registered while any Win32Window object lives, creates each native
 * window through it at the DPI of the target monitor, and routes its messages back to the owning
 * object. Open registers the class and creates the window with `this` as the creation parameter;
 * WindowProcedure stores that pointer at WM_NCCREATE and sends every later message to
 * HandleMessage. Close runs OnClosing, destroys the native window, clears the content child and
 * tries to unregister the class. It is reached from the destructor, from Open and from WM_DESTROY.
 * The title bar's dark mode follows a registry value that is read at open and on each colorization
 * change.
 */
#include "win32_window.h"

#include "view_engine.h"

#include "resource.h"

#include <dwmapi.h>

namespace tarnel {
namespace {

constexpr wchar_t kWindowClassName[] = L"TarnelHostWindow";
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
// Zero in this value means the user chose the dark app theme, and ApplySystemTheme maps 0 to a
// dark title bar.
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";
// DWMWA_USE_IMMERSIVE_DARK_MODE, named in newer SDKs only.
constexpr DWORD kImmersiveDarkModeAttribute = 20;

// Live Win32Window objects; the class stays registered while there is one.
int g_liveWindows = 0;
// Set only by a successful RegisterClassW and cleared only by a successful UnregisterClassW, so
// repeated opens register the class once.
bool g_classRegistered = false;

bool RegisterWindowClass()
{
    // A second RegisterClassW for a class that already exists would fail, so an earlier success is
    // reused.
    if (g_classRegistered)
        return true;
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    // The application icon from the resources becomes the class icon, which every window of the
    // class shows.
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClassName;
    g_classRegistered = RegisterClassW(&windowClass) != 0;
    return g_classRegistered;
}

void UnregisterWindowClassIfUnused()
{
    // Fails while a window of the class still exists (inside its own WM_DESTROY); the class
    // then stays registered and the next Close tries again.
    if (g_liveWindows == 0 && g_classRegistered &&
        UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr)))
        g_classRegistered = false;
}

int Scaled(unsigned logical, double scale)
{
    // Truncates toward zero: 101 logical units at scale 1.25 give 126.25, hence 126 pixels.
    return static_cast<int>(logical * scale);
}

} // namespace

Win32Window::Win32Window()
{
    // Counted from construction, not from Open, so an object that was constructed but never opened
    // also keeps the class registered.
    ++g_liveWindows;
}

Win32Window::~Win32Window()
{
    // Decremented before Close so that the last object's Close can unregister the class.
    --g_liveWindows;
    Close();
}

bool Win32Window::Open(const std::wstring &title, Point origin, Size size)
{
    // Any earlier native window of this object is destroyed first, so one object owns at most one
    // window.
    Close();
    if (!RegisterWindowClass())
        return false;
    const POINT anchor{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    // The monitor is picked from the unscaled origin; when no monitor contains that point, the
    // nearest one is used.
    HMONITOR monitor = MonitorFromPoint(anchor, MONITOR_DEFAULTTONEAREST);
    // At 144 DPI the scale is 1.5, so a size of 800 by 600 becomes 1200 by 900 pixels, and the
    // origin is scaled by the same factor.
    const double scale = tarnel_monitor_dpi(monitor) / 96.0;
    // Passing `this` as the creation parameter lets WindowProcedure bind the window to this object
    // at WM_NCCREATE, before CreateWindowExW returns; without WS_VISIBLE the window stays hidden.
    HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  Scaled(origin.x, scale), Scaled(origin.y, scale),
                                  Scaled(size.width, scale), Scaled(size.height, scale), nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    ApplySystemTheme(window);
    // When OnOpened fails, the native window stays in place and Open only reports false.
    return OnOpened();
}

void Win32Window::Close()
{
    OnClosing();
    // The handle is null when WM_DESTROY already ran, so the window is not destroyed twice.
    if (m_windowHandle) {
        DestroyWindow(m_windowHandle);
        m_windowHandle = nullptr;
    }
    m_contentHandle = nullptr;
    UnregisterWindowClassIfUnused();
}

void Win32Window::AttachContent(HWND content)
{
    m_contentHandle = content;
    // The child is parented before it is sized, because the client rectangle it is moved to is
    // measured from the client area's own top-left corner.
    SetParent(content, m_windowHandle);
    const RECT frame = ClientArea();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
    SetFocus(content);
}

RECT Win32Window::ClientArea() const
{
    RECT frame{};
    GetClientRect(m_windowHandle, &frame);
    return frame;
}

void Win32Window::SetQuitWhenClosed(bool quitWhenClosed)
{
    m_quitWhenClosed = quitWhenClosed;
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Cleared before Close so that Close skips DestroyWindow on a window that is already being
        // destroyed.
        m_windowHandle = nullptr;
        Close();
        if (m_quitWhenClosed)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // For WM_DPICHANGED the lParam points to the rectangle the system suggests for the new
        // DPI, in screen pixels.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    // Keeps the attached child filling the client area after every resize.
    case WM_SIZE:
        if (m_contentHandle) {
            const RECT frame = ClientArea();
            MoveWindow(m_contentHandle, frame.left, frame.top, frame.right - frame.left,
                       frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // Runs on activation and on deactivation alike, handing the focus back to the child.
        if (m_contentHandle)
            SetFocus(m_contentHandle);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        // The registry theme value is read again, so the title bar follows a theme switch while
        // the window is open.
        ApplySystemTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::OnOpened()
{
    return true;
}

void Win32Window::OnClosing() {}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The user data is not set before WM_NCCREATE, so any message that arrives earlier takes the
    // null path below to DefWindowProcW.
    if (message == WM_NCCREATE) {
        const auto *creation = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableNonClientScalingIfAvailable(window);
        // Set here rather than from CreateWindowExW's return value, so HandleMessage already sees
        // the handle during WM_CREATE and the first WM_SIZE.
        self->m_windowHandle = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

void EnableNonClientScalingIfAvailable(HWND window)
{
    // The function is looked up at run time, so the program still loads on systems whose User32
    // lacks it.
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScaling = BOOL(WINAPI *)(HWND);
    if (auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
            reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling"))))
        enable(window);
    FreeLibrary(user32);
}

void ApplySystemTheme(HWND window)
{
    DWORD light = 0;
    DWORD size = sizeof light;
    // Reads a per-user DWORD; when the key or the value is missing, the frame keeps whatever the
    // system drew.
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, RRF_RT_REG_DWORD,
                     nullptr, &light, &size) != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0;
    DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &dark, sizeof dark);
}

} // namespace tarnel
