/*
 * Creates a native widget whose window is parented to a hidden QWindow of its own, so it exists as
 * a child window before any host takes it. adoptHostParent later re-parents that window to
 * whatever native parent the windowing system reports. Content sits in the view's margin-free
 * layout.
 */
#include "ui/app/embedded_view.h"

#include "ui/app/host_platform.h"

#include <QVBoxLayout>

namespace tarnel {

EmbeddedView::EmbeddedView(QSize size)
    : m_ownParent(std::make_unique<QWindow>()), m_view(std::make_unique<QWidget>())
{
    m_ownParent->create();
    m_view->setAttribute(Qt::WA_NativeWindow);
    // winId() forces the native handle to be created, so windowHandle() is non-null on the next
    // line.
    m_view->winId();
    m_view->windowHandle()->setParent(m_ownParent.get());
    auto *layout = new QVBoxLayout(m_view.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_view->resize(size);
    m_view->show();
}

EmbeddedView::~EmbeddedView() = default;

WId EmbeddedView::nativeWindow() const
{
    return m_view->winId();
}

WId EmbeddedView::hostWindow() const
{
    return m_hostParent ? m_hostParent->winId() : 0;
}

void EmbeddedView::setContent(QWidget *content)
{
    // Replacing content deletes the previous widget; because m_content is a QPointer, it is null
    // here if that widget was already deleted elsewhere.
    delete m_content;
    m_content = content;
    m_view->layout()->addWidget(content);
}

void EmbeddedView::adoptHostParent()
{
    const WId parent = nativeParentOf(m_view->winId());
    // Nothing to do when there is no native parent, when it is still our own hidden window, or
    // when that host was already adopted.
    if (!parent || parent == m_ownParent->winId() || parent == hostWindow())
        return;
    std::unique_ptr<QWindow> host(QWindow::fromWinId(parent));
    m_view->windowHandle()->setParent(host.get());
    m_hostParent = std::move(host); // an earlier host window no longer holds the view
}

} // namespace tarnel
