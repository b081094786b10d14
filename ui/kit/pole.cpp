/*
 * Provides a QLineEdit whose frame and background come from a PoleDecoration painted under the
 * standard text. The style's caret is hidden and a gold caret is drawn on top instead. A timer
 * started on focus blinks that caret, and each cursor move shows it again at once.
 */
#include "ui/kit/pole.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleHints>

namespace tarnel {

namespace {

// Hides the style's own text cursor, whose colour is always the text colour; the field
// draws its own caret in gold.
class NoCaretStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        // Zero width removes the style's own cursor; every other metric comes from Fusion.
        if (metric == PM_TextCursorWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QStyle *noCaretStyle()
{
    static QStyle *style = [] {
        // One instance shared by all fields, parented to the application so it is destroyed with
        // it; a QApplication must exist on first use.
        auto *s = new NoCaretStyle(QStringLiteral("Fusion"));
        s->setParent(qApp);
        return s;
    }();
    return style;
}

constexpr qreal kCaretWidth = 1.6;

} // namespace

void PoleDecoration::paint(QPainter &p, const QRectF &box, bool focused, bool enabled) const
{
    const bool showFocus = focused && enabled;
    const qreal w = showFocus ? focusBorderWidth : borderWidth;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outer;
    outer.addRoundedRect(box, radius, radius);
    p.fillPath(outer, fill);
    // A disabled field keeps its fill but drops the outline, which lies inside the edge.
    if (enabled) {
        QPainterPath inner;
        // The outline is inset by half its width and the radius shrunk to match, so the stroke
        // stays inside box; radius 12 and width 1.4 give 11.3.
        inner.addRoundedRect(box.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius - w / 2,
                             radius - w / 2);
        p.setPen(QPen(showFocus ? focusBorder : border, w));
        p.setBrush(Qt::NoBrush);
        p.drawPath(inner);
    }
    p.restore();
}

PoleDecoration vPole(const QString &hint)
{
    return {hint,
            V::text(14, QColor::fromRgba(V::tusk)),
            QColor::fromRgba(0x0BFFFFFF),
            12,
            QColor::fromRgba(V::kontur),
            1.0,
            QColor::fromRgba(V::zoloto),
            1.4};
}

Pole::Pole(const PoleDecoration &decoration, const TextStyle &style, QWidget *parent)
    : QLineEdit(parent), m_decoration(decoration), m_style(style)
{
    setStyle(noCaretStyle());
    // Under the application's style sheet the field would paint the palette's base; the
    // decoration is its only background.
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    setFrame(false);
    setFont(style.font);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setTextMargins(kPadding, 0, kPadding, 0);
    setFixedHeight(kHeight);
    setAccessibleName(decoration.hint);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, style.color);
    pal.setColor(QPalette::Highlight, QColor::fromRgba(V::selection));
    pal.setColor(QPalette::HighlightedText, style.color);
    setPalette(pal);
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // The interval is half the platform's flash period, since each tick flips the caret once.
    m_blink.setInterval(flash > 0 ? flash / 2 : 530);
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        update();
    });
    // Any edit or caret move shows the caret at once.
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] {
        m_caretOn = true;
        update();
    });
}

void Pole::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    m_caretOn = true;
    // A zero flash time means no blinking, so the caret then stays on.
    if (QGuiApplication::styleHints()->cursorFlashTime() > 0)
        m_blink.start();
}

void Pole::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    // With the timer stopped the caret may be left in either phase, but paintEvent draws it only
    // while the field has focus.
    m_blink.stop();
}

void Pole::paintEvent(QPaintEvent *e)
{
    {
        // This painter ends with its scope, before QLineEdit::paintEvent opens its own on the same
        // widget.
        QPainter p(this);
        m_decoration.paint(p, QRectF(rect()), hasFocus(), isEnabled());
        if (text().isEmpty() && !m_decoration.hint.isEmpty())
            m_decoration.hintStyle.drawLine(p,
                                            QRectF(rect()).adjusted(kPadding + 2, 0, -kPadding, 0),
                                            m_decoration.hint, Qt::AlignLeft);
    }
    QLineEdit::paintEvent(e);
    // The caret is hidden while text is selected; it sits at the centre of cursorRect, one font
    // height tall and centred vertically.
    if (hasFocus() && m_caretOn && selectedText().isEmpty()) {
        QPainter p(this);
        const QRect c = cursorRect();
        const QFontMetricsF fm(font());
        const qreal x = c.center().x() + 0.5;
        const qreal h = fm.height();
        p.fillRect(QRectF(x - kCaretWidth / 2, height() / 2.0 - h / 2, kCaretWidth, h),
                   QColor::fromRgba(V::zoloto));
    }
}

} // namespace tarnel
