#include "ui/app/entry_point.h"

#include "ui/kit/theme.h"

#include <QApplication>
#include <QPalette>

namespace tarnel {

// The one place where the application plugs in: TarnelApp, with the one AppState made from
// setUp.arguments, belongs here, as main.cpp starts it without a host. Until then the root view
// is the themed window background.
QWidget *makeRootView(const ViewSetUp &)
{
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
        V::theme().apply(*application);
    auto *root = new QWidget;
    QPalette background = root->palette();
    background.setColor(QPalette::Window, QColor::fromRgba(V::fon));
    root->setPalette(background);
    root->setAutoFillBackground(true);
    return root;
}

} // namespace tarnel
