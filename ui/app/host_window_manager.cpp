/*
 * Forwards each WindowManager request to the HostTopLevel and keeps only the minimum size and the
 * close-prevention flag itself. Closes from the caption strip (requestClose) and from the host's
 * close box (messageHandler, then hostWindowMessage) both pass through interceptClose. While
 * prevention is on, interceptClose raises closeRequested and keeps the window open.
 */
#include "ui/app/host_window_manager.h"

#include <QPointer>

namespace tarnel {

HostWindowManager::HostWindowManager(HostTopLevel window, QObject *parent)
    : WindowManager(parent), m_window(std::move(window))
{
}

void HostWindowManager::apply(const WindowOptions &options)
{
    // The host's window keeps the system's title bar: the view's caption strip sits below it.
    m_window.placeCentred(options.size);
    // Only stored here; it is read when the host's window asks for its size limits.
    m_minimumSize = options.minimumSize;
    // The background is the view's, which fills the window.
    m_window.setTitle(options.title);
}

void HostWindowManager::show()
{
    m_window.setVisible(true);
}

void HostWindowManager::focus()
{
    m_window.activate();
}

void HostWindowManager::hide()
{
    m_window.setVisible(false);
}

void HostWindowManager::minimize()
{
    m_window.minimize();
}

void HostWindowManager::toggleMaximized()
{
    m_window.setMaximized(!m_window.isMaximized());
}

bool HostWindowManager::isMaximized() const
{
    return m_window.isMaximized();
}

void HostWindowManager::beginMove(QPoint)
{
    m_window.beginMove();
}

void HostWindowManager::requestClose()
{
    if (!interceptClose())
        m_window.close();
}

bool HostWindowManager::isVisible() const
{
    return m_window.isVisible();
}

void HostWindowManager::setPreventClose(bool on)
{
    m_preventClose = on;
}

bool HostWindowManager::interceptClose()
{
    if (!m_preventClose)
        return false;
    emit closeRequested();
    return true;
}

TopLevelMessageHandler HostWindowManager::messageHandler()
{
    // The QPointer makes a handler that outlives the manager answer nullopt instead of touching a
    // destroyed object.
    return [manager = QPointer<HostWindowManager>(this)](const TopLevelMessage &message) {
        return manager ? hostWindowMessage(*manager, message) : std::nullopt;
    };
}

} // namespace tarnel
