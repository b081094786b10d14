// The window manager when the application lives inside a host program's window: it works on
// the host's top-level window, which the application shows, titles, places and hides, and it
// keeps that window when its close box is pressed while close prevention is on.
#pragma once

#include "ui/app/view_engine.h"
#include "ui/app/window_services.h"

#include <QtGui/qwindowdefs.h>

#include <functional>
#include <optional>

namespace tarnel {

// The host's top-level window, worked on through the windowing system beneath Qt
// (host_platform*.cpp). Every call does nothing while the host has not taken the view.
class HostTopLevel {
  public:
    explicit HostTopLevel(std::function<WId()> window) : m_window(std::move(window)) {}

    WId handle() const { return m_window ? m_window() : 0; }
    void setTitle(const QString &title) const;
    // `size` in device-independent pixels, centred on the work area of the screen under the
    // pointer.
    void placeCentred(QSize size) const;
    void setVisible(bool visible) const; // showing restores a minimised window
    bool isVisible() const;
    void activate() const;
    void minimize() const;
    void setMaximized(bool maximized) const;
    bool isMaximized() const;
    // The user drags the window from the caption strip: the system's move loop takes over.
    void beginMove() const;
    // Closes the window as its close box would, subject to the host's own handling.
    void close() const;

  private:
    std::function<WId()> m_window;
};

class HostWindowManager : public WindowManager {
    Q_OBJECT
  public:
    explicit HostWindowManager(HostTopLevel window, QObject *parent = nullptr);

    void apply(const WindowOptions &options) override;
    void show() override;
    void focus() override;
    void hide() override;
    void minimize() override;
    void toggleMaximized() override;
    bool isMaximized() const override;
    void beginMove(QPoint globalPos) override;
    void requestClose() override;
    bool isVisible() const override;
    void setPreventClose(bool on) override;

    bool preventsClose() const { return m_preventClose; }
    QSize minimumSize() const { return m_minimumSize; }
    // The host's window is about to close: true when it stays, closeRequested() raised.
    bool interceptClose();
    // What the manager answers among the host's window messages (close box, minimum size),
    // for ViewEngine::addTopLevelMessageHandler.
    TopLevelMessageHandler messageHandler();

  private:
    HostTopLevel m_window;
    QSize m_minimumSize;
    bool m_preventClose = false;
};

// The manager's answer to one of the host's window messages, in the host platform's terms
// (host_window_*.cpp): the close box and the minimum size on Windows; none elsewhere.
std::optional<intptr_t> hostWindowMessage(HostWindowManager &manager,
                                          const TopLevelMessage &message);

} // namespace tarnel
