// The top-level Win32 window: its class, its DPI-scaled creation, a title bar that follows the
// user's app theme, and a child window kept filling the client area.
#pragma once

#include <windows.h>

#include <string>

namespace tarnel {

class Win32Window {
  public:
    struct Point {
        unsigned x = 0;
        unsigned y = 0;
    };
    struct Size {
        unsigned width = 0;
        unsigned height = 0;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window, hidden, with `origin` and `size` in logical units scaled by the DPI
    // of the monitor nearest to `origin`; false when the window or OnOpened failed.
    bool Open(const std::wstring &title, Point origin, Size size);
    // Runs OnClosing, destroys the native window, and unregisters the window class once no
    // Win32Window object is left.
    void Close();
    // Makes `content` the child that fills the client area and has the keyboard focus.
    void AttachContent(HWND content);
    RECT ClientArea() const;
    // Whether the message loop ends when the window is destroyed.
    void SetQuitWhenClosed(bool quitWhenClosed);
    HWND WindowHandle() const { return m_windowHandle; }

  protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnOpened();
    virtual void OnClosing();

  private:
    friend LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam);

    bool m_quitWhenClosed = false;
    HWND m_windowHandle = nullptr;
    HWND m_contentHandle = nullptr;
};

// The window class's procedure: routes every message after WM_NCCREATE to the object that
// created the window.
LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Scales the non-client area with the DPI where the system offers it (Windows 10 1607 and
// later do without it under PerMonitorV2; older ones need the call).
void EnableNonClientScalingIfAvailable(HWND window);

// A dark title bar when the user's app theme is dark, a light one when it is light; the window
// is left alone when the setting cannot be read.
void ApplySystemTheme(HWND window);

} // namespace tarnel
