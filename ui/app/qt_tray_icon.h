// The notification-area icon over QSystemTrayIcon, with its keyed menu.
#pragma once

#include "ui/app/window_services.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace tarnel {

class QtTrayIcon : public TrayIcon {
    Q_OBJECT
  public:
    explicit QtTrayIcon(QObject *parent = nullptr);

    void setIcon(const QString &path) override;
    void setToolTip(const QString &text) override;
    void setMenu(const QList<TrayMenuItem> &items) override;
    void popUpMenu() override;
    void remove() override;

    QString toolTip() const { return m_icon.toolTip(); }
    QList<TrayMenuItem> menu() const { return m_items; }
    bool isShown() const { return m_icon.isVisible(); }
    // Chooses a menu item as the user would (the menu's own actions call this too).
    void choose(const QString &key);

  private:
    QSystemTrayIcon m_icon;
    QMenu m_menu;
    QList<TrayMenuItem> m_items;
};

} // namespace tarnel
