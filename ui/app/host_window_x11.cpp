// The host's top-level window elsewhere: an X11 window of another client, worked on with xcb on
// Qt's connection. Without a window manager to ask, minimising, maximising and the move loop
// are left to the host.
#include "ui/app/host_window_manager.h"

#ifndef Q_OS_WIN
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace tarnel {
namespace {

// Null when Qt is not running on xcb, for example offscreen; every method below then does nothing.
xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The connection when both it and the window are there.
xcb_connection_t *connectionFor(WId window)
{
    return window ? connection() : nullptr;
}

// Interns the atom by name, creating it if it does not exist yet (only_if_exists is 0), and waits
// for the server's reply; returns XCB_ATOM_NONE when there is no reply.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return result;
}

} // namespace

void HostTopLevel::setTitle(const QString &title) const
{
    const WId window = handle();
    xcb_connection_t *c = connectionFor(window);
    if (!c)
        return;
    const QByteArray utf8 = title.toUtf8();
    const auto id = xcb_window_t(window);
    // Sets both _NET_WM_NAME and the older WM_NAME, each typed UTF8_STRING; every atom() call here
    // costs a round trip to the server.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_NAME"),
                        atom(c, "UTF8_STRING"), 8, uint32_t(utf8.size()), utf8.constData());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, atom(c, "UTF8_STRING"), 8,
                        uint32_t(utf8.size()), utf8.constData());
    // The flush sends the queued requests now, since no reply is awaited that would force it.
    xcb_flush(c);
}

void HostTopLevel::placeCentred(QSize size) const
{
    const WId window = handle();
    xcb_connection_t *c = connectionFor(window);
    if (!c)
        return;
    // The screen under the cursor, else the primary screen; with neither, nothing is placed.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    const qreal ratio = screen->devicePixelRatio();
    // Centring is done in device-independent pixels and then scaled: a work width of 1920, size
    // 980 and ratio 2 give origin x 470, sent as 940, and width 1960.
    const QPoint origin(work.x() + (work.width() - size.width()) / 2,
                        work.y() + (work.height() - size.height()) / 2);
    const uint32_t values[] = {
        uint32_t(qRound(origin.x() * ratio)), uint32_t(qRound(origin.y() * ratio)),
        uint32_t(qRound(size.width() * ratio)), uint32_t(qRound(size.height() * ratio))};
    xcb_configure_window(c, xcb_window_t(window),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
}

void HostTopLevel::setVisible(bool visible) const
{
    const WId window = handle();
    xcb_connection_t *c = connectionFor(window);
    if (!c)
        return;
    if (visible)
        xcb_map_window(c, xcb_window_t(window));
    else
        xcb_unmap_window(c, xcb_window_t(window));
    xcb_flush(c);
}

bool HostTopLevel::isVisible() const
{
    const WId window = handle();
    xcb_connection_t *c = connectionFor(window);
    if (!c)
        return false;
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, xcb_window_t(window)), nullptr);
    // Viewable and unviewable both count as visible; only an unmapped window, or no reply at all,
    // gives false.
    const bool mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(attributes);
    return mapped;
}

void HostTopLevel::activate() const
{
    const WId window = handle();
    xcb_connection_t *c = connectionFor(window);
    // Input focus cannot go to a window that is not viewable, so an unmapped window is left alone.
    if (!c || !isVisible())
        return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, xcb_window_t(window), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // If the window later stops being viewable, focus reverts to its parent.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window), XCB_CURRENT_TIME);
    xcb_flush(c);
}

void HostTopLevel::minimize() const {}

void HostTopLevel::setMaximized(bool) const {}

// Always false here, so toggleMaximized always asks for maximising, which does nothing on this
// platform.
bool HostTopLevel::isMaximized() const
{
    return false;
}

void HostTopLevel::beginMove() const {}

// An X11 host closes its window on the window manager's request; here it is hidden.
void HostTopLevel::close() const
{
    setVisible(false);
}

std::optional<intptr_t> hostWindowMessage(HostWindowManager &, const TopLevelMessage &)
{
    // No message gets an answer here; every one is left to the host.
    return std::nullopt;
}

} // namespace tarnel
#endif
