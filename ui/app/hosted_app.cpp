/*
 * Puts the application together inside a host's window: the window manager wraps the host's
 * top-level window, that window is set up before the root view is made, and start-up runs detached
 * once the view fills this widget edge to edge.
 */
#include "ui/app/hosted_app.h"

#include "ui/app/host_platform.h"
#include "ui/app/window_setup.h"

#include <QVBoxLayout>

namespace tarnel {

HostedApp::HostedApp(const ViewSetUp &setUp, AppStateOptions options, TarnelApp::Exit exit)
    : m_state(setUp.arguments, std::move(options)), m_windows(HostTopLevel(setUp.hostWindow))
{
    // A host that gives no way to add message handlers leaves the window manager's handler
    // unregistered.
    if (setUp.addMessageHandler)
        setUp.addMessageHandler(m_windows.messageHandler());
    setupWindow(m_windows, tarnelWindowOptions(),
                m_state.args.contains(QStringLiteral("--autostart")));
    m_root = new TarnelApp(m_state, m_windows, m_tray,
                           exit ? std::move(exit) : TarnelApp::Exit(quitHost), this);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(m_root);
    detach(m_state.init(), QStringLiteral("start-up"));
}

// The root view holds references to the members: it goes first.
HostedApp::~HostedApp()
{
    delete m_root;
}

} // namespace tarnel
