#include "ui/app/host_platform.h"

#ifndef Q_OS_WIN
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace tarnel {

unsigned monitorDpi(void *)
{
    return 96;
}

WId nativeParentOf(WId window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11)
        return 0; // offscreen and other platforms without native windows
    xcb_connection_t *connection = x11->connection();
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(
        connection, xcb_query_tree(connection, static_cast<xcb_window_t>(window)), nullptr);
    if (!tree)
        return 0;
    const WId parent = tree->parent == tree->root ? 0 : tree->parent;
    std::free(tree);
    return parent;
}

// A host with Qt's event loop; others end theirs when the engine is done.
void quitHost(int code)
{
    QCoreApplication::exit(code);
}

// The host shares this process's C library: its streams are already ours.
void resyncOutputStreams()
{
    std::fflush(stdout);
    std::fflush(stderr);
}

} // namespace tarnel
#endif
