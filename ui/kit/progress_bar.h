// A thin rounded bar filled to a fraction: download progress, traffic left.
#pragma once

#include <QColor>
#include <QWidget>

namespace tarnel {

class ProgressBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 4;
    static constexpr qreal kRadius = 3;
    static constexpr QRgb kTrack = 0x0BFFFFFF;

    explicit ProgressBar(QColor fill, QWidget *parent = nullptr);

    qreal fraction() const { return m_fraction; }
    QColor fill() const { return m_fill; }
    void setFraction(qreal fraction); // kept between 0 and 1
    void setFill(QColor fill);

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    QColor m_fill;
    qreal m_fraction = 0;
};

} // namespace tarnel
