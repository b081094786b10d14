// A text in one of the theme's styles. Always plain text: texts from the network (node names,
// notices, error texts) pass through here and are never read as markup.
#pragma once

#include "ui/kit/theme.h"

#include <QWidget>

namespace tarnel {

class TextLabel : public QWidget {
    Q_OBJECT
  public:
    enum class Fit {
        line,  // one line at its natural width
        elide, // one line, cut with an ellipsis when the space is short
        wrap,  // word-wrapped to the width it is given
    };

    TextLabel(const QString &text, const TextStyle &style, Fit fit = Fit::line,
              QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    const TextStyle &style() const { return m_style; }
    void setStyle(const TextStyle &style);
    void setAlignment(Qt::Alignment align);
    // A live region: assistive technology reads the text out when it first shows and on
    // every change while shown; the same text shown again after a hide is not read again.
    void setLive(bool live) { m_live = live; }
    // The text as drawn at the current width (elided or whole).
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_fit == Fit::wrap; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *e) override;

  private:
    void announce();

    QString m_text;
    TextStyle m_style;
    Fit m_fit;
    Qt::Alignment m_align = Qt::AlignLeft;
    bool m_live = false;
    QString m_announced; // read out already; showing it again is not news
};

} // namespace tarnel
