// Small flags of the countries node names can carry.
#pragma once

#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace tarnel {

// The country's name for assistive technology, or none for a code without a flag.
std::optional<QString> flagCountryName(const std::optional<QString> &code);

// Width by two thirds of it for a known code; zero for any other code or none.
QSizeF flagSize(const std::optional<QString> &code, qreal width);

// Draws the flag into (0, 0, size), unclipped; any other code draws nothing.
void paintFlag(QPainter &p, const QString &code, QSizeF size);

class CountryFlag : public QWidget {
    Q_OBJECT
  public:
    static constexpr qreal kRadius = 3;

    CountryFlag(std::optional<QString> code, qreal width, QWidget *parent = nullptr);

    std::optional<QString> code() const { return m_code; }
    // Another country at the same width; a code without a flag hides the widget again.
    void setCode(const std::optional<QString> &code);

    // Exact size; the widget occupies it rounded up to whole pixels.
    QSizeF flagSizeF() const { return m_size; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    void apply();

    std::optional<QString> m_code;
    qreal m_width;
    QSizeF m_size;
    bool m_hiddenForNoFlag = false;
};

} // namespace tarnel
