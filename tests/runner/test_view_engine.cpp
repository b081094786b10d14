// The tests' view engine: see test_view_engine.h.
#include "test_view_engine.h"

#include "journal_line.h"
#include "view_engine.h"

#include <windows.h>

#include <objbase.h>
#include <shellscalingapi.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

// Holds no state. Only its address matters, which stays valid for as long as the controller that
// contains it.
struct TarnelViewEngine {};
struct TarnelView {
    HWND window = nullptr;
};
// Holds the engine and the view by value, so the pointers handed out by tarnel_controller_engine
// and tarnel_controller_view live until tarnel_controller_destroy deletes the controller.
struct TarnelViewController {
    TarnelViewEngine engine;
    TarnelView view;
};
// Each registrar carries only the service name it is listed under. recordRegistration writes that
// name back, so a test can check that each register function got the registrar for its own
// service.
struct TarnelRegistrar {
    const char *name;
};

namespace {

using tarnel::test::appendJournalLine;

constexpr wchar_t kViewClass[] = L"TarnelTestView";

// One entry per service name. tarnel_engine_registrar returns pointers into this array, which
// lasts for the whole process.
TarnelRegistrar g_registrars[] = {{TARNEL_SCREEN_GEOMETRY_SERVICE},
                                  {TARNEL_TRAY_ICON_SERVICE},
                                  {TARNEL_URL_LAUNCHER_SERVICE},
                                  {TARNEL_WINDOW_MANAGER_SERVICE}};
// Set in DllMain on process attach and used as the instance for the view class and its windows, so
// the class belongs to this module.
HMODULE g_module = nullptr;

// Narrows by casting each UTF-16 unit to char, so only ASCII values come through unchanged.
// Returns empty when the variable is unset or empty, or when it needs 1024 units or more, since a
// result that large means the buffer was too small.
std::string setting(const wchar_t *name)
{
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    if (length == 0 || length >= 1024)
        return {};
    std::string narrow;
    for (DWORD i = 0; i < length; ++i)
        narrow.push_back(static_cast<char>(value[i]));
    return narrow;
}

std::set<unsigned> claimedMessages()
{
    std::set<unsigned> claimed;
    // "273,514" gives {273, 514}; empty pieces, as in "273,,514" or after a trailing comma, are
    // skipped.
    std::istringstream list(setting(L"TARNEL_TEST_ENGINE_CLAIM"));
    for (std::string number; std::getline(list, number, ',');)
        if (!number.empty())
            claimed.insert(static_cast<unsigned>(std::stoul(number)));
    return claimed;
}

// Lower-case hex with a 0x prefix: 255 gives "0xff".
std::string hex(unsigned long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

// A null pointer gives "(null)" so journal fields keep their place. Converting with length -1
// includes the terminator in needed, and the resize then drops it.
std::string utf8(const wchar_t *text)
{
    if (!text)
        return "(null)";
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), needed, nullptr, nullptr);
    out.resize(out.empty() ? 0 : out.size() - 1);
    return out;
}

// Records each resize as "view-size W H" from the low and high words of lParam, and each focus
// gain as "view-focus". Every message still goes to DefWindowProcW.
LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_SIZE)
        appendJournalLine("view-size " + std::to_string(LOWORD(lparam)) + " " +
                          std::to_string(HIWORD(lparam)));
    else if (message == WM_SETFOCUS)
        appendJournalLine("view-focus");
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND makeView(int width, int height)
{
    // The class is registered once per process, on the first makeView. If that registration fails,
    // this and every later call return no window.
    static const bool registered = [] {
        WNDCLASSW viewClass{};
        viewClass.lpfnWndProc = viewProcedure;
        viewClass.hInstance = g_module;
        viewClass.lpszClassName = kViewClass;
        return RegisterClassW(&viewClass) != 0;
    }();
    if (!registered)
        return nullptr;
    // Made under the message-only parent; the host makes it a child of its window.
    return CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                           HWND_MESSAGE, nullptr, g_module, nullptr);
}

// How the thread's COM apartment was set up before the engine was made.
std::string comApartment()
{
    // Probes by asking for a single-threaded apartment. S_FALSE means one already existed, and
    // RPC_E_CHANGED_MODE means a multithreaded one did. Any success is undone at once so the
    // thread's COM count is left as it was.
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(result))
        CoUninitialize();
    if (result == S_FALSE)
        return "sta";
    if (result == RPC_E_CHANGED_MODE)
        return "mta";
    // S_OK lands here too: it means nothing had set up COM on this thread before the probe.
    return "none";
}

bool hasConsole()
{
    // Opening CONOUT$ succeeds only when the process has a console, so this checks for one without
    // writing to it.
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(console);
    return true;
}

bool elevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // If the query fails, elevation keeps its zero value and the process reports as not elevated.
    GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return elevation.TokenIsElevated != 0;
}

void startChild()
{
    // Journals "child PID" or "child-failed ERROR". Both handles are closed at once, so the engine
    // neither waits for the child nor ends it.
    const std::string command = setting(L"TARNEL_TEST_ENGINE_CHILD");
    if (command.empty())
        return;
    // CreateProcessW may write into its command-line buffer, so it gets a mutable wide copy. Each
    // char is widened unchanged, mirroring how setting narrowed it.
    std::wstring line(command.begin(), command.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        appendJournalLine("child-failed " + std::to_string(GetLastError()));
        return;
    }
    appendJournalLine("child " + std::to_string(process.dwProcessId));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

std::string focusOwner(const TarnelViewController *controller)
{
    // GetFocus looks only at the calling thread's input state, so "none" means no window attached
    // to this thread has focus.
    HWND focus = GetFocus();
    if (!focus)
        return "none";
    return focus == controller->view.window ? "view" : "other";
}

std::string classReport(HWND window)
{
    const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
    const auto cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(window, GCLP_HCURSOR));
    // The icon counts as the program's only if it is the very handle LoadIconW returns for
    // resource 101 of the main executable. The cursor is compared the same way with the system
    // arrow.
    const bool programIcon =
        icon && icon == LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
    return "class style=" + hex(GetClassLongPtrW(window, GCL_STYLE)) + " icon=" +
           (programIcon ? std::string("resource101") : hex(reinterpret_cast<uintptr_t>(icon))) +
           " cursor=" +
           (cursor == LoadCursorW(nullptr, IDC_ARROW) ? "arrow"
                                                      : hex(reinterpret_cast<uintptr_t>(cursor))) +
           " background=" + hex(GetClassLongPtrW(window, GCLP_HBRBACKGROUND));
}

// The test's requests, handled inside the host's thread.
void actOnRequest(TarnelViewController *controller, HWND window, unsigned message, WPARAM wparam,
                  LPARAM lparam)
{
    switch (message) {
    case tarnel::test::kReportFocusMessage:
        appendJournalLine("focus " + focusOwner(controller));
        break;
    case tarnel::test::kSendDpiChangedMessage: {
        // wParam = MAKEWPARAM(10, 20) with lParam = MAKELPARAM(800, 600) gives left 10, top 20,
        // right 810, bottom 620.
        RECT suggested{LOWORD(wparam), HIWORD(wparam), LOWORD(wparam) + LOWORD(lparam),
                       HIWORD(wparam) + HIWORD(lparam)};
        // Sent rather than posted, so the host's handler runs before this returns, while the
        // rectangle on this stack still exists.
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144),
                     reinterpret_cast<LPARAM>(&suggested));
        break;
    }
    case tarnel::test::kDropFocusMessage:
        // Clears keyboard focus from whichever window of this thread holds it, not only from the
        // view.
        SetFocus(nullptr);
        break;
    case tarnel::test::kReportClassMessage:
        appendJournalLine(classReport(window));
        break;
    }
}

} // namespace

// Journals "load PID" each time a process maps this module, so tests can tell which process loaded
// the engine.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
        appendJournalLine("load " + std::to_string(GetCurrentProcessId()));
    }
    return TRUE;
}

unsigned tarnel_monitor_dpi(void *monitor)
{
    // Both axes start at 96; the value returned and journaled as "dpi X" is whatever x holds after
    // the call.
    UINT x = 96;
    UINT y = 96;
    GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y);
    appendJournalLine("dpi " + std::to_string(x));
    return x;
}

TarnelViewController *tarnel_controller_create(int width, int height,
                                               const TarnelProjectPaths *project)
{
    // The create, paths, arg, com, console and elevated lines are all written before the failure
    // setting is read, so they appear even when creation is refused.
    appendJournalLine("create " + std::to_string(width) + " " + std::to_string(height));
    // The three path fields are wide strings converted to UTF-8, the entrypoint is already narrow,
    // and any missing one reads "(null)". Fields are joined with "|".
    appendJournalLine("paths " + utf8(project->assetsPath) + "|" + utf8(project->icuDataPath) +
                      "|" + utf8(project->applicationLibraryPath) + "|" +
                      (project->entrypoint ? project->entrypoint : "(null)"));
    for (size_t i = 0; i < project->entrypointArgumentCount; ++i)
        appendJournalLine(std::string("arg ") + project->entrypointArguments[i]);
    appendJournalLine("com " + comApartment());
    appendJournalLine(std::string("console ") + (hasConsole() ? "yes" : "no"));
    appendJournalLine(std::string("elevated ") + (elevated() ? "yes" : "no"));

    const std::string failure = setting(L"TARNEL_TEST_ENGINE_FAIL");
    // "controller" refuses creation before anything is allocated or started. "view" gives a
    // controller whose window stays null, so tarnel_controller_view returns nullptr for it.
    if (failure == "controller") {
        std::fprintf(stderr, "test engine: no controller, as asked\n");
        return nullptr;
    }
    auto *controller = new TarnelViewController;
    if (failure != "view")
        controller->view.window = makeView(width, height);
    // The child starts only once a controller exists, so the "controller" failure never starts
    // one.
    startChild();
    return controller;
}

void tarnel_controller_destroy(TarnelViewController *controller)
{
    appendJournalLine("destroy");
    // Destroys the view only if one was made; by now the host may have made it a child of its own
    // window.
    if (controller->view.window)
        DestroyWindow(controller->view.window);
    delete controller;
}

TarnelViewEngine *tarnel_controller_engine(TarnelViewController *controller)
{
    return &controller->engine;
}

TarnelView *tarnel_controller_view(TarnelViewController *controller)
{
    // A controller made under the "view" failure has no view to hand out.
    return controller->view.window ? &controller->view : nullptr;
}

void tarnel_controller_force_redraw(TarnelViewController *controller)
{
    // Journals the view's current parent, letting a test see whether the host has moved it away
    // from the message-only parent it was made under.
    appendJournalLine("redraw parent " + hex(reinterpret_cast<uintptr_t>(
                                             GetAncestor(controller->view.window, GA_PARENT))));
}

bool tarnel_controller_handle_top_level_message(TarnelViewController *controller,
                                                TarnelNativeWindow window, unsigned message,
                                                uintptr_t wparam, intptr_t lparam, intptr_t *result)
{
    appendJournalLine("message " + hex(message));
    // Read once, on the first call; later changes to TARNEL_TEST_ENGINE_CLAIM have no effect in
    // this process.
    static const std::set<unsigned> claimed = claimedMessages();
    // This range test depends on the four request messages being WM_APP + 1 through WM_APP + 4.
    const bool request = message >= tarnel::test::kReportFocusMessage &&
                         message <= tarnel::test::kReportClassMessage;
    // Every message is journaled first. Those neither requested nor claimed go back to the host
    // unhandled, while claimed ones only get kHandledResult.
    if (!request && !claimed.count(message))
        return false;
    if (request)
        actOnRequest(controller, reinterpret_cast<HWND>(window), message, wparam, lparam);
    *result = tarnel::test::kHandledResult;
    return true;
}

TarnelNativeWindow tarnel_view_native_window(TarnelView *view)
{
    appendJournalLine("view " + hex(reinterpret_cast<uintptr_t>(view->window)));
    return reinterpret_cast<TarnelNativeWindow>(view->window);
}

void tarnel_engine_reload_system_fonts(TarnelViewEngine *)
{
    appendJournalLine("reload-fonts");
}

TarnelRegistrar *tarnel_engine_registrar(TarnelViewEngine *, const char *service)
{
    // Every lookup is journaled, found or not. The result is the array entry with the same name,
    // or nullptr for an unknown service.
    appendJournalLine(std::string("registrar ") + service);
    for (TarnelRegistrar &registrar : g_registrars)
        if (std::string(registrar.name) == service)
            return &registrar;
    return nullptr;
}

void tarnel_resync_output_streams()
{
    appendJournalLine("resync");
}

namespace {

void recordRegistration(const char *service, const TarnelRegistrar *registrar)
{
    // Writes "register SERVICE NAME": SERVICE names the register function that was called, and
    // NAME is the name carried by the registrar it received, or "(null)" when it got none.
    appendJournalLine(std::string("register ") + service + " " +
                      (registrar ? registrar->name : "(null)"));
}

} // namespace

void tarnel_screen_geometry_register(TarnelRegistrar *registrar)
{
    recordRegistration("screen_geometry", registrar);
}

void tarnel_tray_icon_register(TarnelRegistrar *registrar)
{
    recordRegistration("tray_icon", registrar);
}

void tarnel_url_launcher_register(TarnelRegistrar *registrar)
{
    recordRegistration("url_launcher", registrar);
}

void tarnel_window_manager_register(TarnelRegistrar *registrar)
{
    recordRegistration("window_manager", registrar);
}
