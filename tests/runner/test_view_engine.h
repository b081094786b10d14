// The test view engine (tarnel_view.dll for the tests): it records every call it receives in
// the journal and makes a plain child window as its view. Set through the host's environment:
//
//   TARNEL_TEST_ENGINE_FAIL   "controller": no controller; "view": a controller without a view
//   TARNEL_TEST_ENGINE_CLAIM  message numbers (decimal, comma-separated) the engine handles
//   TARNEL_TEST_ENGINE_CHILD  a command line the engine starts as a child process, as the
//                             application starts the core
//
// and, once running, by messages a test sends to the host's window, which reach the engine
// first and which it always handles:
#pragma once

#include <windows.h>

namespace tarnel::test {

// Writes "focus view", "focus none" or "focus other": what has the keyboard focus.
inline constexpr UINT kReportFocusMessage = WM_APP + 1;
// Sends WM_DPICHANGED at 144 DPI to the window with the rectangle x = LOWORD(wParam),
// y = HIWORD(wParam), width = LOWORD(lParam), height = HIWORD(lParam).
inline constexpr UINT kSendDpiChangedMessage = WM_APP + 2;
// Takes the keyboard focus away from the view.
inline constexpr UINT kDropFocusMessage = WM_APP + 3;
// Writes "class style=S icon=I cursor=C background=B" for the window's class, read where the
// window lives: I is "resource101" when it is the executable's icon 101, C "arrow" for the
// arrow cursor, B the brush (0 for none).
inline constexpr UINT kReportClassMessage = WM_APP + 4;

// What the engine returns for the messages it handles.
inline constexpr LRESULT kHandledResult = 0x7A31;

} // namespace tarnel::test
