// The strip across the top of the window that stands in for the system title bar: it drags
// the window, maximises it on a double click and holds minimise, maximise and close.
#pragma once

#include "ui/kit/tappable.h"

#include <QWidget>

namespace tarnel {

class WindowManager;

class CaptionStrip : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 34;
    static constexpr int kButtonWidth = 46;

    explicit CaptionStrip(WindowManager &windows, QWidget *parent = nullptr);

  protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

  private:
    WindowManager &m_windows;
};

// One of the three window buttons, drawn as a thin glyph.
class CaptionButton : public Tappable {
    Q_OBJECT
  public:
    enum class Kind { minimize, maximize, close };
    CaptionButton(Kind kind, const QString &label, Action onTap, QWidget *parent = nullptr);

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    Kind m_kind;
};

} // namespace tarnel
