/*
 * Drives a Qt top-level widget as the application's window. The manager installs itself as an
 * event filter on that widget. While close prevention is on, Close events become closeRequested.
 * Resize, state-change and show events re-place eight invisible grip children along the edges and
 * corners. Moving and resizing first ask the window system through startSystemMove and
 * startSystemResize. When it declines, a PointerDrag watches the whole application's mouse events
 * until a release and moves or reshapes the window from the distance travelled since the press.
 */
#include "ui/app/qt_window_manager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

namespace tarnel {

namespace {

// Follows the pointer from a press to its release, calling `step` with the distance moved:
// the fallback where the window system cannot move or resize the window itself (no window
// manager running, as under a bare X server).
class PointerDrag : public QObject {
  public:
    using Step = std::function<void(QPoint delta)>;
    PointerDrag(QPoint from, Step step) : m_from(from), m_step(std::move(step))
    {
        // Filtering at the application level sees the moves and the release whichever object they
        // are delivered to.
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::MouseMove) {
            const QPoint now = static_cast<QMouseEvent *>(e)->globalPosition().toPoint();
            // The delta is measured from the press point, not from the last move, so each step
            // rebuilds the geometry from start values the caller captured once; a press at (100,
            // 50) and a move to (130, 40) give (30, -10).
            m_step(now - m_from);
            // Consumed, so the widgets under the pointer do not also handle the drag's moves.
            return true;
        }
        if (e->type() == QEvent::MouseButtonRelease) {
            // The drag ends on the first button release; a deleted object is also taken off the
            // application's event filters, so nothing is left watching.
            deleteLater();
            return true;
        }
        return false;
    }

  private:
    QPoint m_from;
    Step m_step;
};

// An invisible band along one edge or corner of the frameless window that resizes it.
class Grip : public QWidget {
  public:
    Grip(Qt::Edges edges, QWidget *window) : QWidget(window), m_edges(edges)
    {
        // A single flag is a side; a pair is a corner, and top-left and bottom-right share the
        // falling-diagonal cursor while the other two corners get the rising one.
        const bool horizontal = edges == Qt::LeftEdge || edges == Qt::RightEdge;
        const bool vertical = edges == Qt::TopEdge || edges == Qt::BottomEdge;
        const bool falling =
            edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
        setCursor(horizontal ? Qt::SizeHorCursor
                  : vertical ? Qt::SizeVerCursor
                  : falling  ? Qt::SizeFDiagCursor
                             : Qt::SizeBDiagCursor);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    Qt::Edges edges() const { return m_edges; }

  protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        QWidget *w = window();
        // When the window system carries out the resize itself, nothing more is done here;
        // startSystemResize returns false where it cannot.
        if (w->windowHandle() && w->windowHandle()->startSystemResize(m_edges))
            return;
        const QRect start = w->geometry();
        const Qt::Edges edges = m_edges;
        new PointerDrag(e->globalPosition().toPoint(), [w, start, edges](QPoint d) {
            QRect r = start;
            if (edges & Qt::LeftEdge)
                r.setLeft(std::min(r.left() + d.x(), r.right() - w->minimumWidth() + 1));
            if (edges & Qt::RightEdge)
                r.setRight(r.right() + d.x());
            if (edges & Qt::TopEdge)
                r.setTop(std::min(r.top() + d.y(), r.bottom() - w->minimumHeight() + 1));
            if (edges & Qt::BottomEdge)
                r.setBottom(r.bottom() + d.y());
            w->setGeometry(r);
        });
    }

  private:
    Qt::Edges m_edges;
};

} // namespace

QtWindowManager::QtWindowManager(QWidget *window, QObject *parent)
    : WindowManager(parent), m_window(window)
{
    // The order of this list decides which grip gets which edges; m_grips has exactly eight slots,
    // one per entry.
    const Qt::Edges edges[] = {Qt::LeftEdge,
                               Qt::RightEdge,
                               Qt::TopEdge,
                               Qt::BottomEdge,
                               Qt::TopEdge | Qt::LeftEdge,
                               Qt::TopEdge | Qt::RightEdge,
                               Qt::BottomEdge | Qt::LeftEdge,
                               Qt::BottomEdge | Qt::RightEdge};
    for (size_t i = 0; i < m_grips.size(); ++i)
        m_grips[i] = new Grip(edges[i], window);
    // Watching the widget's own events lets the manager place the grips and hold back closes
    // without subclassing the widget.
    window->installEventFilter(this);
}

QtWindowManager::~QtWindowManager()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void QtWindowManager::apply(const WindowOptions &options)
{
    if (options.hiddenTitleBar)
        m_window->setWindowFlag(Qt::FramelessWindowHint, true);
    m_window->resize(options.size);
    // The window opens centred on the available area of the screen under the pointer, or of the
    // primary screen; with no screen at all it keeps its position.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(), options.size);
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->setMinimumSize(options.minimumSize);
    QPalette pal = m_window->palette();
    pal.setColor(QPalette::Window, options.background);
    m_window->setPalette(pal);
    // Without auto-fill, the palette's window colour would not be painted behind the content.
    m_window->setAutoFillBackground(true);
    m_window->setWindowTitle(options.title);
}

void QtWindowManager::show()
{
    // Clearing only the minimized bit leaves any maximized state in place for when the window
    // comes back.
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
}

void QtWindowManager::focus()
{
    m_window->activateWindow();
}

void QtWindowManager::hide()
{
    m_window->hide();
}

void QtWindowManager::minimize()
{
    m_window->showMinimized();
}

void QtWindowManager::toggleMaximized()
{
    if (m_window->isMaximized())
        m_window->showNormal();
    else
        m_window->showMaximized();
}

bool QtWindowManager::isMaximized() const
{
    return m_window->isMaximized();
}

bool QtWindowManager::isVisible() const
{
    return m_window->isVisible();
}

void QtWindowManager::beginMove(QPoint globalPos)
{
    QWidget *w = m_window;
    if (w->isMaximized())
        return;
    if (w->windowHandle() && w->windowHandle()->startSystemMove())
        return;
    const QPoint start = w->pos();
    // The start position is captured once, and each step moves by the total distance, so missed
    // move events do not add up to drift.
    new PointerDrag(globalPos, [w, start](QPoint d) { w->move(start + d); });
}

void QtWindowManager::requestClose()
{
    m_window->close();
}

void QtWindowManager::setPreventClose(bool on)
{
    m_preventClose = on;
}

void QtWindowManager::placeGrips()
{
    const QRect r = m_window->rect();
    const int g = kGrip;
    // The grips are hidden while the window is maximized or full screen.
    const bool resizable = !m_window->isMaximized() && !m_window->isFullScreen();
    for (QWidget *grip : m_grips) {
        const Qt::Edges e = static_cast<Grip *>(grip)->edges();
        // Side grips span the space between the corners: for a 400 by 300 window with kGrip 6, the
        // top grip sits at (6, 0) and is 388 by 6, and the bottom-right corner sits at (394, 294)
        // and is 6 by 6.
        const int x = (e & Qt::LeftEdge) ? 0 : (e & Qt::RightEdge) ? r.width() - g : g;
        const int y = (e & Qt::TopEdge) ? 0 : (e & Qt::BottomEdge) ? r.height() - g : g;
        const int w = (e & (Qt::LeftEdge | Qt::RightEdge)) ? g : r.width() - 2 * g;
        const int h = (e & (Qt::TopEdge | Qt::BottomEdge)) ? g : r.height() - 2 * g;
        grip->setGeometry(x, y, w, h);
        grip->setVisible(resizable);
        // Raising keeps the grips above the content, so presses near the edges reach them.
        grip->raise();
    }
}

bool QtWindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Close:
        // Ignoring the event keeps the window open; the owner decides through closeRequested what
        // the close means.
        if (m_preventClose) {
            event->ignore();
            emit closeRequested();
            return true;
        }
        break;
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::Show:
        placeGrips();
        break;
    case QEvent::ChildAdded:
        // Content added later must not cover the grips.
        for (QWidget *grip : m_grips)
            grip->raise();
        break;
    default:
        break;
    }
    // Apart from a prevented close, every event still reaches the widget.
    return false;
}

} // namespace tarnel
