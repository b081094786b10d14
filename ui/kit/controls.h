// The shared building blocks of the pages: glass panel, section heading, settings row and
// connection-mode option. Each is built with all its values; the few that screens change in
// place (a row's value and tap, the selected mode, a panel's tint) have setters.
#pragma once

#include "core/types.h"
#include "ui/kit/tappable.h"

#include <QColor>
#include <QMargins>
#include <QWidget>

#include <optional>

namespace tarnel {

// Glass panel: a rounded translucent surface with a hairline (or tinted) border.
class Steklo : public QWidget {
    Q_OBJECT
  public:
    static constexpr qreal kRadius = 18;

    Steklo(QWidget *child, QMargins padding, std::optional<QColor> borderColor = std::nullopt,
           QWidget *parent = nullptr);

    QColor borderColor() const { return m_border; }
    // A tint that follows the state shown (an expired subscription, for one).
    void setBorderColor(QColor color);

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    QColor m_border;
};

// Section heading: a gold title over a muted subtitle.
class Razdel : public QWidget {
    Q_OBJECT
  public:
    Razdel(const QString &title, const QString &subtitle, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    QString m_title;
    QString m_subtitle;
};

// Settings row: label on the left at its natural width, the value right-aligned in the
// rest, cut with an ellipsis. Gold value and a tap when `onTap` is given.
class Stroka : public Tappable {
    Q_OBJECT
  public:
    static constexpr int kHeight = 38;
    static constexpr int kInset = 10;

    Stroka(const QString &label, const QString &value, bool mono,
           std::optional<QString> tooltip = std::nullopt, Action onTap = {},
           QWidget *parent = nullptr);

    QString value() const { return m_value; }
    void setValue(const QString &value);
    bool isTappable() const { return m_tappable; }
    // A new tap; an empty one leaves the row inert, its value in the plain colour.
    void setOnTap(Action onTap);
    // The value as drawn at the current width.
    QString shownValue() const;
    QRectF labelRect() const;
    QRectF valueRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *) override;

  private:
    QString m_label;
    QString m_value;
    bool m_mono;
    bool m_tappable;
    std::optional<QString> m_tooltip;
};

// The radio group that `Variant`s find among their ancestors: which mode is selected and
// what a choice does. The screen builds it with both.
class VariantGroup : public QWidget {
    Q_OBJECT
  public:
    using OnChanged = std::function<void(std::optional<ConnectMode>)>;

    VariantGroup(std::optional<ConnectMode> selected, OnChanged onChanged,
                 QWidget *parent = nullptr);

    std::optional<ConnectMode> selected() const { return m_selected; }
    // Marks `selected` in the options below the group.
    void setSelected(std::optional<ConnectMode> selected);
    void choose(ConnectMode mode) const;

  private:
    std::optional<ConnectMode> m_selected;
    OnChanged m_onChanged;
};

// Connection-mode option: radio mark, title and subtitle; a tap anywhere selects its value.
// Read out as a radio button whose checked state is the group's selection.
class Variant : public Tappable {
    Q_OBJECT
  public:
    Variant(ConnectMode value, const QString &title, const QString &subtitle,
            QWidget *parent = nullptr);

    ConnectMode value() const { return m_value; }
    bool isSelected() const;
    // Takes the checked state from the group (the group calls it on a change).
    void syncSelected();
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {120, heightForWidth(240)}; }

  protected:
    void nextCheckState() override {} // the group's selection decides
    void showEvent(QShowEvent *e) override;
    void paintEvent(QPaintEvent *) override;

  private:
    const VariantGroup *group() const;
    QRectF subtitleRect(qreal width) const;

    ConnectMode m_value;
    QString m_title;
    QString m_subtitle;
};

} // namespace tarnel
