// The view's native window, which the host program embeds as the child of its top-level window.
#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace tarnel {

class EmbeddedView {
  public:
    // A native child window of `size` physical pixels, shown inside a hidden parent of ours
    // until the host takes it: on Windows a child window must be made as one.
    explicit EmbeddedView(QSize size);
    ~EmbeddedView();
    EmbeddedView(const EmbeddedView &) = delete;
    EmbeddedView &operator=(const EmbeddedView &) = delete;

    WId nativeWindow() const;
    QWidget *widget() const { return m_view.get(); }
    // The host's window that holds the view, once adopted; 0 before.
    WId hostWindow() const;
    // Makes `content` fill the view; the view owns it.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    // When the host has put the view into a window of its own, tells Qt, so that Qt treats the
    // view as that window's child (styles, coordinates, focus) rather than as ours.
    void adoptHostParent();

  private:
    // Destroyed in reverse order: the view before the windows it was a child of.
    std::unique_ptr<QWindow> m_ownParent;
    std::unique_ptr<QWindow> m_hostParent;
    std::unique_ptr<QWidget> m_view;
    QPointer<QWidget> m_content;
};

} // namespace tarnel
