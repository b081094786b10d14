// The registration functions of the four native services (runner/view_engine.h): each records
// its service with the engine whose registrar it is given. Host-backed realisations of the
// window manager and the tray icon (window_services.h) are made from that record; they reach the
// host's window through ViewSetUp::hostWindow.
#include "ui/app/view_engine.h"

namespace {

void registerService(TarnelRegistrar *registrar, tarnel::HostService service)
{
    if (registrar && registrar->service == service)
        registrar->engine->addService(service);
}

} // namespace

void tarnel_screen_geometry_register(TarnelRegistrar *registrar)
{
    registerService(registrar, tarnel::HostService::screenGeometry);
}

void tarnel_tray_icon_register(TarnelRegistrar *registrar)
{
    registerService(registrar, tarnel::HostService::trayIcon);
}

void tarnel_url_launcher_register(TarnelRegistrar *registrar)
{
    registerService(registrar, tarnel::HostService::urlLauncher);
}

void tarnel_window_manager_register(TarnelRegistrar *registrar)
{
    registerService(registrar, tarnel::HostService::windowManager);
}
