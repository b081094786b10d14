// The head of the node list: "Узлы", when the subscription was last fetched, and the refresh
// button, whose result goes by as a transient message.
#pragma once

#include "core/async.h"
#include "ui/kit/buttons.h"

#include <QWidget>

namespace tarnel {

class AppState;
class TextLabel;

// An outlined gold pill "Обновить" with a circular arrow; while a refresh runs the arrow is a
// spinner and the button takes no taps.
class ObnovitButton : public Tappable {
    Q_OBJECT
  public:
    static constexpr int kHeight = 36;

    explicit ObnovitButton(Action onTap, QWidget *parent = nullptr);

    void setRefreshing(bool refreshing);
    bool refreshing() const { return m_refreshing; }
    bool spinning() const { return m_spinner.running(); }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

  private:
    Action m_onTap;
    bool m_refreshing = false;
    Spinner m_spinner;
};

class UzlyHeader : public QWidget {
    Q_OBJECT
  public:
    explicit UzlyHeader(AppState &state, QWidget *parent = nullptr);

    ObnovitButton *refreshButton() const { return m_refresh; }
    // "Обновлено в 09:05", empty before the first fetch.
    QString updatedText() const;

  private:
    void sync();
    QCoro::Task<> refresh();

    AppState &m_state;
    TextLabel *m_title;
    TextLabel *m_updated;
    ObnovitButton *m_refresh;
};

} // namespace tarnel
