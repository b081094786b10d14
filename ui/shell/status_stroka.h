// The link status line at the foot of the side menu: a coloured dot and a word.
#pragma once

#include "core/types.h"

#include <QWidget>

namespace tarnel {

class AppState;
class TextLabel;

struct LinkStatusLook {
    QRgb dot;
    QString text;
};
LinkStatusLook linkStatusLook(LinkState link);

class StatusStroka : public QWidget {
    Q_OBJECT
  public:
    explicit StatusStroka(AppState &state, QWidget *parent = nullptr);

    QColor dotColor() const { return QColor::fromRgba(m_dot); }
    QString text() const;

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    void sync();

    AppState &m_state;
    QRgb m_dot = 0;
    TextLabel *m_text;
};

} // namespace tarnel
