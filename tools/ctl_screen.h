// A screen of the application built from a state file, for previews and support.
#pragma once

#include "core/app_state.h"
#include "ui/vhod/vhod_page.h"

#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <optional>

namespace tarnel {
class AppWindow;
}

namespace tarnel::ctl {

// What the state file says beyond the AppState fields: the screen's own state.
struct ScreenExtras {
    int page = 0;
    std::optional<QString> dialog; // "log", "licenses" or "removeKey"
    QStringList log;
    std::optional<QString> logPath;
    QString deviceNumber;
    std::optional<VhodPage::FormState> login; // the login page's own state
};

// The file's fault, naming the field; tarnelctl exits with 2 on it.
class StateFileError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// An AppState with the state file's values, never started (no network, no core), and the
// window around the root view at `size`, laid out and painted offscreen.
class ScreenPreview {
  public:
    ScreenPreview(const QByteArray &stateFile, QSize size);
    ~ScreenPreview();

    QImage render();
    // The texts on screen in the order assistive technology reads them, one per item.
    QStringList texts() const;

  private:
    void settle();

    QTemporaryDir m_dir;
    std::unique_ptr<AppState> m_state;
    ScreenExtras m_extras;
    std::unique_ptr<AppWindow> m_window;
};

// Parses the state file into `state` and returns the extras; throws StateFileError.
ScreenExtras loadScreenState(const QByteArray &file, AppState &state);

} // namespace tarnel::ctl
