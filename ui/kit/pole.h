// The decoration of text inputs and the line edit that wears it.
#pragma once

#include "ui/kit/theme.h"

#include <QLineEdit>
#include <QTimer>

namespace tarnel {

struct PoleDecoration {
    QString hint;
    TextStyle hintStyle;
    QColor fill;
    qreal radius;
    QColor border; // enabled, unfocused
    qreal borderWidth;
    QColor focusBorder; // focused
    qreal focusBorderWidth;

    // Paints the field's background and outline into `box`.
    void paint(QPainter &p, const QRectF &box, bool focused, bool enabled) const;
};

PoleDecoration vPole(const QString &hint);

// A single-line input drawn with a `PoleDecoration`, text in `style`, gold cursor.
class Pole : public QLineEdit {
    Q_OBJECT
  public:
    static constexpr int kHeight = 48;
    static constexpr int kPadding = 14;

    Pole(const PoleDecoration &decoration, const TextStyle &style, QWidget *parent = nullptr);

    const PoleDecoration &decoration() const { return m_decoration; }

  protected:
    void paintEvent(QPaintEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

  private:
    PoleDecoration m_decoration;
    TextStyle m_style;
    QTimer m_blink;
    bool m_caretOn = true;
};

} // namespace tarnel
