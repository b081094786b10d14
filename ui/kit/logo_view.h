// The brand logo at a given width or height, announced to assistive technology as "Tarnel".
#pragma once

#include <QPixmap>
#include <QWidget>

namespace tarnel {

class LogoView : public QWidget {
    Q_OBJECT
  public:
    enum class Fix { width, height };
    // `path`: the logo image; `length`: its shown width or height, the other side follows.
    LogoView(const QString &path, Fix fix, int length, QWidget *parent = nullptr);

    QSize sizeHint() const override { return m_shown; }
    QSize minimumSizeHint() const override { return m_shown; }

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    QPixmap m_image;
    QSize m_shown;
};

} // namespace tarnel
