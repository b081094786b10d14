// The top-level window with the view engine's view inside: every window message goes to the
// engine first, and the host handles only what the engine leaves.
#pragma once

#include "view_engine.h"
#include "win32_window.h"

#include <memory>
#include <string>
#include <vector>

namespace tarnel {

// What the view engine is started with.
struct ProjectPaths {
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring applicationLibraryPath;
    std::string entrypoint; // empty for the default entry point
    std::vector<std::string> entrypointArguments;
};

class ViewWindow : public Win32Window {
  public:
    explicit ViewWindow(ProjectPaths project);
    ~ViewWindow() override;

  protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    // Creates the controller at the client area's size, registers the services and makes the
    // view the content. The window stays hidden: the application shows it.
    bool OnOpened() override;
    void OnClosing() override;

  private:
    struct ControllerDestroyer {
        void operator()(TarnelViewController *controller) const;
    };
    using ViewController = std::unique_ptr<TarnelViewController, ControllerDestroyer>;

    ProjectPaths m_project;
    ViewController m_viewController;
};

// Registers the screen geometry, tray icon, URL launcher and window manager services, in this
// order, each with its own registrar of `engine`.
void RegisterServices(TarnelViewEngine *engine);

} // namespace tarnel
