// The night sky behind the whole window.
#pragma once

#include <QPixmap>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <vector>

class QPainter;

namespace tarnel {

struct Star {
    QPointF centre;
    bool bright;
    qreal opacity;
};

// The sky's 150 stars for an area of `size`: the generator restarts from seed 84 on every
// call, so one size always gives the same stars at the same relative places.
std::vector<Star> kosmosStars(QSizeF size);

// Dark fill, the two glows and the stars, into (0, 0, size).
void paintKosmos(QPainter &p, QSizeF size);

// The sky below `child`; both fill the whole widget. The sky is kept in its own layer and
// drawn again only when the size (or pixel density) changes.
class KosmosFon : public QWidget {
    Q_OBJECT
  public:
    explicit KosmosFon(QWidget *child, QWidget *parent = nullptr);

    // How many times the sky itself has been drawn (not merely shown from its layer).
    int skyRenders() const { return m_skyRenders; }

  protected:
    void paintEvent(QPaintEvent *e) override;

  private:
    QPixmap m_sky;
    int m_skyRenders = 0;
};

} // namespace tarnel
