// Tarnel.exe: one instance per machine, the kill-on-close job when elevated, the console, COM,
// and the hidden top-level window with the application's view; then the message loop.
#include "kill_on_close_job.h"
#include "single_instance.h"
#include "utils.h"
#include "view_window.h"

#include <windows.h>

#include <objbase.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr tarnel::Win32Window::Point kWindowOrigin{10, 10};
constexpr tarnel::Win32Window::Size kWindowSize{980, 720};

// Relative to the executable's folder; the engine resolves them.
tarnel::ProjectPaths ApplicationProject()
{
    return {L"data\\app_assets", L"data\\icudtl.dat", L"data\\app.so", "",
            tarnel::CommandLineArgumentsUtf8()};
}

void RunMessageLoop()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    if (!tarnel::TakeInstanceLock()) {
        tarnel::BringRunningInstanceForward();
        return EXIT_SUCCESS;
    }
    tarnel::JoinKillOnCloseJobIfElevated();
    tarnel::AttachOrCreateConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    auto window = std::make_unique<tarnel::ViewWindow>(ApplicationProject());
    if (!window->Open(tarnel::kWindowTitle, kWindowOrigin, kWindowSize))
        return EXIT_FAILURE;
    window->SetQuitWhenClosed(true);
    RunMessageLoop();

    CoUninitialize();
    window.reset();
    return EXIT_SUCCESS;
}
