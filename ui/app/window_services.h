// The two desktop services the root view drives: the top-level window and the notification-area
// icon. Qt realises both here; on Windows the host program can stand behind the same interfaces.
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

namespace tarnel {

// What the root view applies to the window before anything is drawn.
struct WindowOptions {
    QSize size{980, 720};
    QSize minimumSize{420, 640};
    QColor background;
    QString title;
    bool hiddenTitleBar = true; // our own caption strip instead of the system's
};

class WindowManager : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Applies the options in the order title bar style, size, centring (on the screen under
    // the pointer), minimum size, background, title.
    virtual void apply(const WindowOptions &options) = 0;
    virtual void show() = 0; // restores a minimised window first
    virtual void focus() = 0;
    virtual void hide() = 0;
    virtual void minimize() = 0;
    virtual void toggleMaximized() = 0;
    virtual bool isMaximized() const = 0;
    // The user pressed the caption strip at `globalPos` and drags the window from there.
    virtual void beginMove(QPoint globalPos) = 0;
    // Asks for the window to close: the close button's path, subject to close prevention.
    virtual void requestClose() = 0;
    virtual bool isVisible() const = 0;
    // While on, the close button raises closeRequested() instead of closing the window.
    virtual void setPreventClose(bool on) = 0;

  signals:
    void closeRequested();
};

struct TrayMenuItem {
    QString key; // empty for a separator
    QString label;
    bool isSeparator() const { return key.isEmpty(); }
    bool operator==(const TrayMenuItem &) const = default;
};

class TrayIcon : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    virtual void setIcon(const QString &path) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setMenu(const QList<TrayMenuItem> &items) = 0;
    virtual void popUpMenu() = 0;
    virtual void remove() = 0;

  signals:
    void leftPressed();
    void rightPressed();
    void menuItemChosen(const QString &key);
};

} // namespace tarnel
