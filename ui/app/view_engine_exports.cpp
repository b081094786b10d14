// runner/view_engine.h's functions over the ViewEngine: what the host program calls.
#include "ui/app/host_platform.h"
#include "ui/app/view_engine.h"

#include <QString>

struct TarnelViewEngine {
    tarnel::ViewEngine *engine;
};
struct TarnelView {
    tarnel::EmbeddedView *view;
};
// Owns the engine and holds the two handles the host receives; the handles point into this object,
// so they last exactly as long as the controller.
struct TarnelViewController {
    std::unique_ptr<tarnel::ViewEngine> engine;
    TarnelViewEngine engineHandle;
    TarnelView viewHandle;
};

namespace {

tarnel::ViewProject viewProject(const TarnelProjectPaths &paths)
{
    tarnel::ViewProject project;
    // Null fields keep the defaults; an empty entry point selects the default entry point.
    if (paths.assetsPath)
        project.assetsPath = QString::fromWCharArray(paths.assetsPath);
    if (paths.entrypoint)
        project.entrypoint = paths.entrypoint;
    // entrypointArgumentCount entries are read from entrypointArguments, which must hold at least
    // that many.
    for (size_t i = 0; i < paths.entrypointArgumentCount; ++i)
        project.arguments.append(QString::fromUtf8(paths.entrypointArguments[i]));
    return project;
}

} // namespace

unsigned tarnel_monitor_dpi(void *monitor)
{
    return tarnel::monitorDpi(monitor);
}

TarnelViewController *tarnel_controller_create(int width, int height,
                                               const TarnelProjectPaths *project)
{
    std::unique_ptr<tarnel::ViewEngine> engine =
        tarnel::ViewEngine::create(QSize(width, height), viewProject(*project));
    if (!engine)
        return nullptr;
    // The handles are filled in after the engine has moved into the controller, so they point at
    // the engine the controller owns.
    auto *controller = new TarnelViewController{std::move(engine), {}, {}};
    controller->engineHandle.engine = controller->engine.get();
    controller->viewHandle.view = &controller->engine->view();
    return controller;
}

void tarnel_controller_destroy(TarnelViewController *controller)
{
    // Deleting the controller destroys the engine, and with it the view and any QApplication the
    // engine made.
    delete controller;
}

TarnelViewEngine *tarnel_controller_engine(TarnelViewController *controller)
{
    return &controller->engineHandle;
}

TarnelView *tarnel_controller_view(TarnelViewController *controller)
{
    return &controller->viewHandle;
}

void tarnel_controller_force_redraw(TarnelViewController *controller)
{
    controller->engine->forceRedraw();
}

bool tarnel_controller_handle_top_level_message(TarnelViewController *controller,
                                                TarnelNativeWindow window, unsigned message,
                                                uintptr_t wparam, intptr_t lparam, intptr_t *result)
{
    const std::optional<intptr_t> handled =
        controller->engine->handleTopLevelMessage({window, message, wparam, lparam});
    // result is written only when a handler answered; a false return leaves it untouched for the
    // host's own handling.
    if (handled)
        *result = *handled;
    return handled.has_value();
}

TarnelNativeWindow tarnel_view_native_window(TarnelView *view)
{
    return static_cast<TarnelNativeWindow>(view->view->nativeWindow());
}

void tarnel_engine_reload_system_fonts(TarnelViewEngine *engine)
{
    engine->engine->reloadSystemFonts();
}

TarnelRegistrar *tarnel_engine_registrar(TarnelViewEngine *engine, const char *service)
{
    // A null service name becomes an empty name, for which registrar returns null.
    return engine->engine->registrar(service ? QByteArray(service) : QByteArray());
}

void tarnel_resync_output_streams(void)
{
    tarnel::resyncOutputStreams();
}
