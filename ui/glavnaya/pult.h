// The control panel of the main page: the connect button, the status word, the node line with
// the connected time, the error or notice panel and the subscription badges.
#pragma once

#include <QUrl>
#include <QWidget>

namespace tarnel {

class AppState;
class CountryFlag;
class OrbitButton;
class PodpiskaPlashki;
class Steklo;
class TextLabel;

class Pult : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaxWidth = 560;

    Pult(AppState &state, QUrl shopPage, QWidget *parent = nullptr);

    // Writes the connected time again; the only thing the page's clock touches.
    void refreshTime();

    // As wide as it may be: a centred place gives it its full width up to kMaxWidth.
    QSize sizeHint() const override { return {kMaxWidth, QWidget::sizeHint().height()}; }

    OrbitButton *orbit() const { return m_orbit; }
    PodpiskaPlashki *plashki() const { return m_plashki; }

    // What is shown, for tests and previews.
    QString statusText() const;
    QColor statusColor() const;
    // The node line without the time; empty when there is none.
    QString nodeLineText() const;
    // The flag's country, when one shows.
    QString flagName() const;
    // The connected time, empty when it does not show.
    QString timeText() const;
    TextLabel *timeLabel() const { return m_time; }
    QString errorText() const;
    QString noticeText() const;
    Steklo *errorPanel() const { return m_errorPanel; }
    Steklo *noticePanel() const { return m_noticePanel; }

  private:
    void sync();

    AppState &m_state;
    OrbitButton *m_orbit;
    TextLabel *m_status;
    QWidget *m_nodeLine;
    CountryFlag *m_flag;
    TextLabel *m_node;
    TextLabel *m_time;
    TextLabel *m_error;
    Steklo *m_errorPanel;
    TextLabel *m_notice;
    Steklo *m_noticePanel;
    PodpiskaPlashki *m_plashki;
};

} // namespace tarnel
