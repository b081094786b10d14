#include "ui/kit/theme.h"

#include "ui/kit/accessible.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

namespace tarnel {

namespace {

// Sizes are logical pixels, which Qt takes as points at 96 dpi; points keep the
// fractional sizes (12.5, 13.5) that pixel sizes would round away.
constexpr qreal kPointsPerPixel = 72.0 / 96.0;

// Qt 6.4 cannot drive a variable font's "wght" axis, so each axis value is served by the
// static instance drawn at that weight; selecting the instance is the only use of the weight.
QFont styleFont(const char *family, qreal size, int wght)
{
    QFont f(QString::fromLatin1(family));
    f.setPointSizeF(size * kPointsPerPixel);
    f.setWeight(QFont::Weight(wght));
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QString themeStyleSheet()
{
    const QString panel = cssColor(QColor::fromRgba(V::panel));
    const QString kontur = cssColor(QColor::fromRgba(V::kontur));
    const QString tekst = cssColor(QColor::fromRgba(V::tekst));
    // Tooltips are top-level windows of their own; their rounded look comes from here.
    return QStringLiteral("QToolTip { background-color: %1; color: %2; border: 1px solid %3;"
                          " border-radius: 8px; padding: 5px 9px; font-family: \"Onest\";"
                          " font-size: %4pt; }\n"
                          "QMenu { background-color: %1; color: %2; border: 1px solid %3; }\n"
                          // The colour above would also paint unavailable items (Undo with
                          // nothing to undo) as available ones.
                          "QMenu::item:disabled { color: %5; }\n"
                          "QMenu::item:selected { background-color: %6; }\n")
        .arg(panel, tekst, kontur)
        .arg(12.5 * kPointsPerPixel)
        .arg(cssColor(QColor::fromRgba(V::tusk)), cssColor(QColor::fromRgba(V::focusHighlight)));
}

// Tooltips are separate windows that Qt fills edge to edge; made translucent before they
// are first shown, the style sheet's rounded panel is all that remains visible.
class RoundTooltips : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish && watched->inherits("QTipLabel"))
            static_cast<QWidget *>(watched)->setAttribute(Qt::WA_TranslucentBackground);
        return false;
    }
};

} // namespace

TextStyle TextStyle::withColor(QColor c) const
{
    TextStyle s = *this;
    s.color = c;
    return s;
}

qreal TextStyle::width(const QString &text) const
{
    // A text of several lines is as wide as its widest line.
    const QFontMetricsF fm(font);
    qreal widest = 0;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line.toString()));
    return widest;
}

void TextStyle::drawLine(QPainter &p, const QRectF &box, const QString &text,
                         Qt::Alignment align) const
{
    const QFontMetricsF fm(font);
    const QString shown = fm.elidedText(text, Qt::ElideRight, box.width());
    const qreal w = fm.horizontalAdvance(shown);
    qreal x = box.left();
    if (align & Qt::AlignRight)
        x = box.right() - w;
    else if (align & Qt::AlignHCenter)
        x = box.left() + (box.width() - w) / 2;
    const qreal baseline =
        box.top() + (box.height() - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
    p.save();
    p.setFont(font);
    p.setPen(color);
    p.drawText(QPointF(x, baseline), shown);
    p.restore();
}

namespace {

// Lays `text` out in `style` within `width`; lines sit centred on the style's line boxes, as a
// single line drawn with drawLine would.
qreal layOut(const TextStyle &style, const QString &text, qreal width, Qt::Alignment align,
             QTextLayout &layout)
{
    // QTextLayout breaks lines only at U+2028; a line feed would show as a space.
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(lines);
    layout.setFont(style.font);
    QTextOption opt(align);
    opt.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(opt);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, y + (style.lineBox() - line.height()) / 2));
        y += style.lineBox();
    }
    layout.endLayout();
    return y;
}

} // namespace

qreal TextStyle::wrappedHeight(const QString &text, qreal width) const
{
    QTextLayout layout;
    return layOut(*this, text, width, Qt::AlignLeft, layout);
}

void TextStyle::drawWrapped(QPainter &p, const QRectF &box, const QString &text,
                            Qt::Alignment align) const
{
    QTextLayout layout;
    layOut(*this, text, box.width(), align, layout);
    p.save();
    p.setPen(color);
    layout.draw(&p, box.topLeft());
    p.restore();
}

TextStyle V::text(qreal size, std::optional<QColor> color, int weight)
{
    return {styleFont(familyText, size, weight), color.value_or(QColor::fromRgba(tekst)), size,
            1.45, weight};
}

TextStyle V::zag(qreal size, std::optional<QColor> color)
{
    TextStyle s{styleFont(familyZag, size, 500), color.value_or(QColor::fromRgba(tekst)), size,
                1.15, 500};
    s.font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    return s;
}

TextStyle V::cifra(qreal size, std::optional<QColor> color)
{
    // Qt 6.4 cannot switch OpenType features on; JetBrains Mono's digits are tabular already.
    TextStyle s{styleFont(familyCifra, size, 500), color.value_or(QColor::fromRgba(tekst)), size,
                1.2, 500};
    s.font.setFixedPitch(true);
    return s;
}

QColor withOpacity(QRgb rgb, qreal opacity)
{
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QString cssColor(QColor c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

void paintBorderedShape(QPainter &p, const QRectF &box, qreal radius, QColor fill, QColor border)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outer;
    outer.addRoundedRect(box, radius, radius);
    p.fillPath(outer, fill);
    QPainterPath inner;
    inner.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(inner);
    p.restore();
}

Theme V::theme()
{
    Theme t;
    QPalette &p = t.palette;
    const QColor fonC = QColor::fromRgba(fon);
    const QColor panelC = QColor::fromRgba(panel);
    const QColor tekstC = QColor::fromRgba(tekst);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, fonC);
        p.setColor(group, QPalette::WindowText, tekstC);
        p.setColor(group, QPalette::Base, panelC);
        p.setColor(group, QPalette::AlternateBase, fonC);
        p.setColor(group, QPalette::Text, tekstC);
        p.setColor(group, QPalette::PlaceholderText, QColor::fromRgba(tusk));
        p.setColor(group, QPalette::Button, panelC);
        p.setColor(group, QPalette::ButtonText, QColor::fromRgba(zoloto));
        p.setColor(group, QPalette::BrightText, Qt::black);
        p.setColor(group, QPalette::Highlight, QColor::fromRgba(selection));
        p.setColor(group, QPalette::HighlightedText, tekstC);
        p.setColor(group, QPalette::Link, QColor::fromRgba(zoloto));
        p.setColor(group, QPalette::LinkVisited, QColor::fromRgba(zoloto));
        p.setColor(group, QPalette::ToolTipBase, panelC);
        p.setColor(group, QPalette::ToolTipText, tekstC);
        // Light/Dark feed the style's bevels; keep them on the dark surfaces.
        p.setColor(group, QPalette::Light, panelC.lighter(140));
        p.setColor(group, QPalette::Midlight, panelC.lighter(120));
        p.setColor(group, QPalette::Mid, panelC);
        p.setColor(group, QPalette::Dark, fonC);
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    p.setColor(QPalette::Disabled, QPalette::Text, QColor::fromRgba(tusk));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgba(tusk));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor::fromRgba(tusk));
    t.font = V::text(14).font;
    t.styleSheet = themeStyleSheet();
    return t;
}

void Theme::apply(QApplication &app) const
{
    registerFonts();
    installAccessibleFactory();
    app.setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(palette);
    QToolTip::setPalette(palette);
    QApplication::setFont(font);
    QToolTip::setFont(V::text(12.5).font);
    app.setStyleSheet(styleSheet);
    if (!app.property("tarnelRoundTooltips").toBool()) {
        app.installEventFilter(new RoundTooltips(&app));
        app.setProperty("tarnelRoundTooltips", true);
    }
}

QStringList registerFonts()
{
    static const QStringList families = [] {
        QStringList added;
        QDirIterator it(QStringLiteral(":/fonts"), QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const int id = QFontDatabase::addApplicationFontFromData(f.readAll());
            for (const QString &family : QFontDatabase::applicationFontFamilies(id))
                if (!added.contains(family))
                    added << family;
        }
        // Screens may spell the figures family without its space.
        QFont::insertSubstitution(QStringLiteral("JetBrainsMono"),
                                  QString::fromLatin1(V::familyCifra));
        return added;
    }();
    return families;
}

} // namespace tarnel
