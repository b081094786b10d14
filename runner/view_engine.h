/* The view engine as the host program reaches it: the application library, which draws the
 * application into a child window of the host's top-level window, and the four native
 * services the host registers with it. Plain C, so that the Win32 host (no Qt) and the
 * application (Qt) meet at this header alone; the exports are listed in tarnel_view.def. */
#ifndef TARNEL_VIEW_ENGINE_H
#define TARNEL_VIEW_ENGINE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#if defined(_WIN32)
#if defined(TARNEL_VIEW_ENGINE_EXPORTS)
#define TARNEL_VIEW_API __declspec(dllexport)
#else
#define TARNEL_VIEW_API __declspec(dllimport)
#endif
#else
#define TARNEL_VIEW_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TarnelViewController TarnelViewController;
typedef struct TarnelViewEngine TarnelViewEngine;
typedef struct TarnelView TarnelView;
typedef struct TarnelRegistrar TarnelRegistrar;

/* A native window: an HWND on Windows, an X11 window id elsewhere. */
typedef uintptr_t TarnelNativeWindow;

/* What the engine is started with. Relative paths are resolved against the folder of the
 * executable. The engine that is the application itself reads the asset folder and the
 * arguments; the ICU data file and the application library path describe engines that load
 * the application from a file and are accepted for them. */
typedef struct TarnelProjectPaths {
    const wchar_t *assetsPath;
    const wchar_t *icuDataPath;
    const wchar_t *applicationLibraryPath;
    const char *entrypoint; /* UTF-8; null or empty for the default entry point */
    size_t entrypointArgumentCount;
    const char *const *entrypointArguments; /* UTF-8, without the program path */
} TarnelProjectPaths;

/* The DPI of a monitor (an HMONITOR on Windows); 96 means a scale of 1. */
TARNEL_VIEW_API unsigned tarnel_monitor_dpi(void *monitor);

/* A controller whose engine runs the application and whose view, `width` × `height` physical
 * pixels, draws it; null on failure, after the engine wrote its own line to standard error. */
TARNEL_VIEW_API TarnelViewController *tarnel_controller_create(int width, int height,
                                                               const TarnelProjectPaths *project);
/* Shuts the view and the engine down. */
TARNEL_VIEW_API void tarnel_controller_destroy(TarnelViewController *controller);
TARNEL_VIEW_API TarnelViewEngine *tarnel_controller_engine(TarnelViewController *controller);
TARNEL_VIEW_API TarnelView *tarnel_controller_view(TarnelViewController *controller);
/* Asks for a frame soon; the host calls it once the view is attached. */
TARNEL_VIEW_API void tarnel_controller_force_redraw(TarnelViewController *controller);
/* Offers a message of the top-level window to the engine before the host handles it. True
 * when the engine handled it; `*result` is then what the window procedure returns. */
TARNEL_VIEW_API bool tarnel_controller_handle_top_level_message(TarnelViewController *controller,
                                                                TarnelNativeWindow window,
                                                                unsigned message, uintptr_t wparam,
                                                                intptr_t lparam, intptr_t *result);

/* The view's own window, a child window for the host to embed. */
TARNEL_VIEW_API TarnelNativeWindow tarnel_view_native_window(TarnelView *view);

/* Re-reads the system's fonts after the font set changed. */
TARNEL_VIEW_API void tarnel_engine_reload_system_fonts(TarnelViewEngine *engine);
/* The registrar a native service registers itself with; null for an unknown name. */
TARNEL_VIEW_API TarnelRegistrar *tarnel_engine_registrar(TarnelViewEngine *engine,
                                                         const char *service);

/* Points the engine's output streams at the console the host has just made. */
TARNEL_VIEW_API void tarnel_resync_output_streams(void);

/* The native services, each with its registrar name, in the order the host registers them. */
#define TARNEL_SCREEN_GEOMETRY_SERVICE "tarnel.screen_geometry"
#define TARNEL_TRAY_ICON_SERVICE "tarnel.tray_icon"
#define TARNEL_URL_LAUNCHER_SERVICE "tarnel.url_launcher"
#define TARNEL_WINDOW_MANAGER_SERVICE "tarnel.window_manager"

TARNEL_VIEW_API void tarnel_screen_geometry_register(TarnelRegistrar *registrar);
TARNEL_VIEW_API void tarnel_tray_icon_register(TarnelRegistrar *registrar);
TARNEL_VIEW_API void tarnel_url_launcher_register(TarnelRegistrar *registrar);
TARNEL_VIEW_API void tarnel_window_manager_register(TarnelRegistrar *registrar);

#ifdef __cplusplus
}
#endif

#endif
