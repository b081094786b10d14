// Finding what a screen shows, for widget tests through the real AppState.
#pragma once

#include "ui/app/app_window.h"
#include "ui/kit/accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QWidget>

namespace tarnel::test {

// Lets queued showing, layout and painting happen, as the event loop would between events.
inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// The first visible widget of type T under `root` whose accessible name is `name`.
template <class T = QWidget> T *findNamed(QWidget *root, const QString &name)
{
    for (T *w : root->findChildren<T *>()) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        if (w->isVisible() && a && a->text(QAccessible::Name) == name)
            return w;
    }
    return nullptr;
}

} // namespace tarnel::test
