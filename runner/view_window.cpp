/*
 * Hosts the view engine inside the runner's top-level window. When the window opens, a controller
 * is created at the client area's size, the native services are registered with its engine, and
 * the view's child window is attached. While the controller exists, each top-level message is
 * offered to the engine first. On closing, the controller is destroyed before the base window
 * closes.
 */
#include "view_window.h"

#include <utility>

namespace tarnel {
namespace {

TarnelViewController *CreateController(int width, int height, const ProjectPaths &project)
{
    // The arguments array and the TarnelProjectPaths struct point into this vector and into
    // `project`'s strings, and the vector ends when this function returns.
    std::vector<const char *> arguments;
    for (const std::string &argument : project.entrypointArguments)
        arguments.push_back(argument.c_str());
    const TarnelProjectPaths paths{project.assetsPath.c_str(),
                                   project.icuDataPath.c_str(),
                                   project.applicationLibraryPath.c_str(),
                                   project.entrypoint.c_str(),
                                   arguments.size(),
                                   arguments.data()};
    return tarnel_controller_create(width, height, &paths);
}

} // namespace

void ViewWindow::ControllerDestroyer::operator()(TarnelViewController *controller) const
{
    tarnel_controller_destroy(controller);
}

ViewWindow::ViewWindow(ProjectPaths project) : m_project(std::move(project)) {}

ViewWindow::~ViewWindow() = default;

bool ViewWindow::OnOpened()
{
    if (!Win32Window::OnOpened())
        return false;
    const RECT frame = ClientArea();
    m_viewController.reset(
        CreateController(frame.right - frame.left, frame.bottom - frame.top, m_project));
    // A null controller, or one without an engine or a view, makes OnOpened report failure. A
    // non-null controller is kept until OnClosing either way.
    if (!m_viewController)
        return false;
    TarnelViewEngine *engine = tarnel_controller_engine(m_viewController.get());
    TarnelView *view = tarnel_controller_view(m_viewController.get());
    if (!engine || !view)
        return false;
    RegisterServices(engine);
    AttachContent(reinterpret_cast<HWND>(tarnel_view_native_window(view)));
    tarnel_controller_force_redraw(m_viewController.get());
    return true;
}

void ViewWindow::OnClosing()
{
    // reset() lets go of the controller before destroying it, so messages sent while the
    // engine shuts down find no controller.
    m_viewController.reset();
    Win32Window::OnClosing();
}

LRESULT ViewWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (m_viewController) {
        intptr_t result = 0;
        if (tarnel_controller_handle_top_level_message(m_viewController.get(),
                                                       reinterpret_cast<TarnelNativeWindow>(window),
                                                       message, wparam, lparam, &result))
            return result;
        // This is reached only when the engine left the message to the host. The font reload comes
        // before the base handler, which still gets the message.
        if (message == WM_FONTCHANGE)
            tarnel_engine_reload_system_fonts(tarnel_controller_engine(m_viewController.get()));
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void RegisterServices(TarnelViewEngine *engine)
{
    struct Service {
        const char *registrarName;
        void (*registerWith)(TarnelRegistrar *);
    };
    const Service services[] = {
        {TARNEL_SCREEN_GEOMETRY_SERVICE, tarnel_screen_geometry_register},
        {TARNEL_TRAY_ICON_SERVICE, tarnel_tray_icon_register},
        {TARNEL_URL_LAUNCHER_SERVICE, tarnel_url_launcher_register},
        {TARNEL_WINDOW_MANAGER_SERVICE, tarnel_window_manager_register},
    };
    // Each service gets the registrar the engine returns for its name, in the order of the table.
    for (const Service &service : services)
        service.registerWith(tarnel_engine_registrar(engine, service.registrarName));
}

} // namespace tarnel
