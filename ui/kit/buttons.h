// The shared buttons: the ruby primary pill, the outlined pill and the plain text button.
#pragma once

#include "ui/kit/tappable.h"

#include <QColor>
#include <QVariantAnimation>

namespace tarnel {

// A circular spinner: an arc that turns once a second while its owner is shown.
class Spinner : public QObject {
    Q_OBJECT
  public:
    explicit Spinner(QWidget *owner);
    void setRunning(bool running);
    bool running() const { return m_turn.state() == QAbstractAnimation::Running; }
    void paint(QPainter &p, const QRectF &box, QColor color, qreal strokeWidth) const;

  private:
    QWidget *m_owner;
    QVariantAnimation m_turn;
};

// Primary action: a ruby gradient pill filling the width it is given.
class RubinButton : public Tappable {
    Q_OBJECT
  public:
    static constexpr int kHeight = 50;
    static constexpr qreal kBusyOpacity = 0.6;

    RubinButton(const QString &label, Action onTap, bool busy, QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    QString label() const { return m_label; }
    void setLabel(const QString &label);
    void setBusy(bool busy);
    QSize sizeHint() const override;

  protected:
    bool acceptsTaps() const override { return !m_busy; }
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

  private:
    QString m_label;
    bool m_busy;
    Spinner m_spinner;
};

// Secondary action: an outlined pill in `accent`; disabled without `onPressed`.
class KonturButton : public Tappable {
    Q_OBJECT
  public:
    static constexpr int kHeight = 44;

    KonturButton(const QString &label, Action onPressed, QColor accent, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    QString m_label;
    QColor m_accent;
};

// A text button (dialog actions, "Позже", switching forms): coloured text, no frame.
class TextButton : public Tappable {
    Q_OBJECT
  public:
    TextButton(const QString &label, Action onPressed, QColor color = QColor::fromRgba(0xFFE9BC62),
               QWidget *parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    QString m_label;
    QColor m_color;
};

} // namespace tarnel
