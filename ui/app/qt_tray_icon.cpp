#include "ui/app/qt_tray_icon.h"

#include <QCursor>

namespace tarnel {

QtTrayIcon::QtTrayIcon(QObject *parent) : TrayIcon(parent)
{
    // The right button opens our menu ourselves (no context menu is handed to Qt), so that
    // both buttons reach the root view as the events it listens for.
    connect(&m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    emit leftPressed();
                else if (reason == QSystemTrayIcon::Context)
                    emit rightPressed();
            });
}

void QtTrayIcon::setIcon(const QString &path)
{
    m_icon.setIcon(QIcon(path));
    m_icon.show();
}

void QtTrayIcon::setToolTip(const QString &text)
{
    m_icon.setToolTip(text);
}

void QtTrayIcon::setMenu(const QList<TrayMenuItem> &items)
{
    m_items = items;
    m_menu.clear();
    for (const TrayMenuItem &item : items) {
        if (item.isSeparator()) {
            m_menu.addSeparator();
            continue;
        }
        QAction *action = m_menu.addAction(item.label);
        connect(action, &QAction::triggered, this, [this, key = item.key] { choose(key); });
    }
}

void QtTrayIcon::popUpMenu()
{
    m_menu.popup(QCursor::pos());
}

void QtTrayIcon::remove()
{
    m_icon.hide();
}

void QtTrayIcon::choose(const QString &key)
{
    emit menuItemChosen(key);
}

} // namespace tarnel
