// The window manager over a Qt top-level widget: options, showing, hiding, close prevention,
// and moving and resizing a window that has no system title bar.
#pragma once

#include "ui/app/window_services.h"

#include <QPointer>
#include <QWidget>

#include <array>

namespace tarnel {

class QtWindowManager : public WindowManager {
    Q_OBJECT
  public:
    // Thickness of the band along the edges that resizes the frameless window.
    static constexpr int kGrip = 6;

    explicit QtWindowManager(QWidget *window, QObject *parent = nullptr);
    ~QtWindowManager() override;

    QWidget *window() const { return m_window; }

    void apply(const WindowOptions &options) override;
    void show() override;
    void focus() override;
    void hide() override;
    void minimize() override;
    void toggleMaximized() override;
    bool isMaximized() const override;
    bool isVisible() const override;
    void beginMove(QPoint globalPos) override;
    void requestClose() override;
    void setPreventClose(bool on) override;
    bool preventsClose() const { return m_preventClose; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void placeGrips();

    QPointer<QWidget> m_window;
    bool m_preventClose = false;
    std::array<QWidget *, 8> m_grips{};
};

} // namespace tarnel
