/*
 * Builds the app's window options and applies them through the window service at start-up.
 */
#include "ui/app/window_setup.h"

#include "ui/kit/theme.h"

namespace tarnel {

WindowOptions tarnelWindowOptions()
{
    WindowOptions o;
    o.size = {980, 720};
    o.minimumSize = {420, 640};
    o.background = QColor::fromRgba(V::fon);
    o.title = QStringLiteral("Tarnel");
    o.hiddenTitleBar = true;
    return o;
}

void setupWindow(WindowManager &windows, const WindowOptions &options, bool hidden)
{
    windows.apply(options);
    if (!hidden) {
        windows.show();
        windows.focus();
    }
    // On in either branch, so the close button raises closeRequested() even after a hidden start.
    windows.setPreventClose(true);
}

} // namespace tarnel
