// The subscription badges under the connect button: the subscription card (days left, then
// "Продлить" or the end date) and the street card (gigabytes left and their bar), and the
// offline note under them.
#pragma once

#include "ui/kit/tappable.h"
#include "ui/kit/text_label.h"
#include "ui/kit/theme.h"

#include <QUrl>
#include <QWidget>

namespace tarnel {

class AppState;
class ProgressBar;
class Steklo;

// A figure and its unit on one baseline: "12 " and "дней", "40,0" and " из 50,0". Read out as
// static text, the two together.
class FigureLine : public TextLabel {
    Q_OBJECT
  public:
    explicit FigureLine(QWidget *parent = nullptr);

    void set(const QString &figure, const TextStyle &figureStyle, const QString &unit = {});
    QString figure() const { return m_figure; }
    QString unit() const { return m_unit; }
    const TextStyle &figureStyle() const { return m_figureStyle; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    QString m_figure;
    QString m_unit;
    TextStyle m_figureStyle;
    TextStyle m_unitStyle;
};

// A gold text link.
class TextLink : public Tappable {
    Q_OBJECT
  public:
    TextLink(const QString &label, const TextStyle &style, Action onTap, QWidget *parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *) override;

  private:
    QString m_label;
    TextStyle m_style;
};

class PodpiskaPlashki : public QWidget {
    Q_OBJECT
  public:
    // `shopPage`: where "Продлить" leads.
    PodpiskaPlashki(AppState &state, QUrl shopPage, QWidget *parent = nullptr);

    // What is shown, for tests and previews.
    Steklo *subscriptionCard() const { return m_sub; }
    Steklo *streetCard() const { return m_street; }
    FigureLine *daysFigure() const { return m_days; }
    TextLink *renewLink() const { return m_renew; }
    // "до 05.03.2026", empty when there is no expiry or "Продлить" shows instead.
    QString expiryText() const;
    FigureLine *gigabytesFigure() const { return m_gigabytes; }
    ProgressBar *bar() const { return m_bar; }
    bool offlineShown() const;

  private:
    void sync();
    void syncSubscription();
    void syncStreet();

    AppState &m_state;
    QUrl m_shopPage;
    Steklo *m_sub;
    FigureLine *m_days;
    TextLink *m_renew;
    TextLabel *m_expiry;
    Steklo *m_street;
    FigureLine *m_gigabytes;
    ProgressBar *m_bar;
    TextLabel *m_offline;
};

} // namespace tarnel
