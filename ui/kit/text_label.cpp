/*
 * Draws plain text in a TextStyle using one of three fits, and reports sizes that layouts can use:
 * a fixed single line, an elided line that may shrink to zero width, or word-wrapped text whose
 * height follows its width. setText repaints, relayouts only when needed, tells accessibility the
 * name changed and, for live labels, announces the new text. showEvent announces a live text that
 * has not yet been read out.
 */
#include "ui/kit/text_label.h"

#include "ui/kit/accessible.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarnel {

TextLabel::TextLabel(const QString &text, const TextStyle &style, Fit fit, QWidget *parent)
    : QWidget(parent), m_text(text), m_style(style), m_fit(fit)
{
    installAccessibleFactory();
    // Only a plain line has a fixed width, and only a wrapped text has a flexible height; single
    // lines keep their line box.
    setSizePolicy(fit == Fit::line ? QSizePolicy::Fixed : QSizePolicy::Preferred,
                  fit == Fit::wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    if (fit == Fit::wrap) {
        QSizePolicy policy = sizePolicy();
        // Lets layouts ask heightForWidth for this label; the flag is added to the policy set just
        // above.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

void TextLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    // Taken before the text changes, to compare with the hint for the new text.
    const QSize before = sizeHint();
    m_text = text;
    // A text of the same size (a clock's next second) repaints itself and nothing around it.
    if (m_fit == Fit::wrap || sizeHint() != before)
        updateGeometry();
    update();
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    if (m_text.isEmpty())
        m_announced.clear();
    else if (m_live && isVisible())
        announce();
}

void TextLabel::setStyle(const TextStyle &style)
{
    m_style = style;
    updateGeometry();
    update();
}

void TextLabel::setAlignment(Qt::Alignment align)
{
    m_align = align;
    update();
}

QString TextLabel::shownText() const
{
    if (m_fit != Fit::elide)
        return m_text;
    // Elides at the widget's width with the style's font, as drawLine does when painting.
    return QFontMetricsF(m_style.font).elidedText(m_text, Qt::ElideRight, width());
}

QSize TextLabel::sizeHint() const
{
    // The width of the widest line; for wrap, this is the width at which nothing needs to wrap.
    const int w = int(std::ceil(m_style.width(m_text)));
    if (m_fit == Fit::wrap)
        return {w, heightForWidth(w)};
    return {w, int(std::ceil(m_style.lineBox()))};
}

QSize TextLabel::minimumSizeHint() const
{
    switch (m_fit) {
    case Fit::line:
        return sizeHint();
    case Fit::elide:
        return {0, int(std::ceil(m_style.lineBox()))};
    case Fit::wrap:
        break;
    }
    // The height a wrapped text needs follows its width, which layouts ask through
    // heightForWidth; a minimum taken at the narrowest width would claim the height of a
    // sliver of text and make scrolling areas scroll with room to spare.
    const int narrow = int(std::ceil(std::min<qreal>(m_style.width(m_text), 8 * m_style.size)));
    return {narrow, heightForWidth(sizeHint().width())};
}

int TextLabel::heightForWidth(int width) const
{
    if (m_fit != Fit::wrap)
        return -1;
    if (m_text.isEmpty())
        return 0;
    return int(std::ceil(m_style.wrappedHeight(m_text, width)));
}

void TextLabel::paintEvent(QPaintEvent *)
{
    if (m_text.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (m_fit == Fit::wrap)
        m_style.drawWrapped(p, QRectF(rect()), m_text, m_align);
    else
        m_style.drawLine(p, QRectF(rect()), m_text, m_align | Qt::AlignVCenter);
}

void TextLabel::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The comparison with m_announced keeps a hide-and-show of unchanged text from being read out
    // twice.
    if (m_live && !m_text.isEmpty() && m_text != m_announced)
        announce();
}

void TextLabel::announce()
{
    m_announced = m_text;
    tarnel::announce(this);
}

} // namespace tarnel
