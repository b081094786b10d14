// The shared visual language: palette, text styles and the application-wide theme.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <optional>

class QApplication;
class QPainter;
class QRectF;

namespace tarnel {

// A text style built on each call; never cached by the screens.
struct TextStyle {
    QFont font;
    QColor color;
    qreal size = 14;      // logical pixels
    qreal lineHeight = 1; // multiple of `size`
    int wght = 400;       // the weight axis value the style asks for

    qreal lineBox() const { return size * lineHeight; }
    TextStyle withColor(QColor c) const;
    // One line of text inside `box`, vertically centred on its line box, elided with "…"
    // when it does not fit (never for Qt::AlignLeft without elision: then it is clipped).
    void drawLine(QPainter &p, const QRectF &box, const QString &text, Qt::Alignment align) const;
    qreal width(const QString &text) const;
    // Word-wrapped text within `width`, each line on the style's line box.
    qreal wrappedHeight(const QString &text, qreal width) const;
    void drawWrapped(QPainter &p, const QRectF &box, const QString &text,
                     Qt::Alignment align = Qt::AlignLeft) const;
};

// The theme as applied to the whole application.
struct Theme {
    QPalette palette;
    QFont font;
    QString styleSheet;
    void apply(QApplication &app) const;
};

class V {
  public:
    V() = delete;

    static constexpr QRgb fon = 0xFF060A18;
    static constexpr QRgb panel = 0xFF0B1430;
    static constexpr QRgb steklo = 0x6B16244E;
    static constexpr QRgb kontur = 0x38E9BC62;
    static constexpr QRgb zoloto = 0xFFE9BC62;
    static constexpr QRgb svet = 0xFFFFE6AE;
    static constexpr QRgb rubin = 0xFFFF5B73;
    static constexpr QRgb zelen = 0xFF52D68A;
    static constexpr QRgb tekst = 0xFFF4EFE6;
    static constexpr QRgb tekst2 = 0xFFA3AECB;
    static constexpr QRgb tusk = 0xFF6F7A99;

    // Theme colours that have no palette name.
    static constexpr QRgb selection = 0x55E9BC62;
    static constexpr QRgb focusHighlight = 0x33E9BC62;
    static constexpr QRgb hoverHighlight = 0x14E9BC62;

    static constexpr const char *familyText = "Onest";
    static constexpr const char *familyZag = "Unbounded";
    static constexpr const char *familyCifra = "JetBrains Mono";

    static TextStyle text(qreal size, std::optional<QColor> color = std::nullopt, int weight = 400);
    static TextStyle zag(qreal size, std::optional<QColor> color = std::nullopt);
    static TextStyle cifra(qreal size, std::optional<QColor> color = std::nullopt);

    static Theme theme();
};

// `rgb` with its alpha replaced by `opacity` (0..1), never multiplied by the old alpha.
QColor withOpacity(QRgb rgb, qreal opacity);

// `c` as a style sheet colour, alpha included.
QString cssColor(QColor c);

// A rounded rectangle filled to its edge, with a 1-pixel border drawn just inside the edge.
void paintBorderedShape(QPainter &p, const QRectF &box, qreal radius, QColor fill, QColor border);

// Registers the embedded font files with the application's font database. Returns the
// families that were added; safe to call more than once.
QStringList registerFonts();

} // namespace tarnel
