// The main page: connect, status, nodes and the subscription. Two columns from a width of
// 680 (the control panel beside the node list, each scrolling), one scrolling column below.
#pragma once

#include <QTimer>
#include <QUrl>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace tarnel {

class AppState;
class Pult;
class UzlySpisok;

class GlavnayaPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTwoColumnsFrom = 680;

    // `shopPage`: where "Продлить" leads; the build's shop page unless a test gives another.
    explicit GlavnayaPage(AppState &state, QWidget *parent = nullptr,
                          QUrl shopPage = defaultShopPage());

    // The build setting's shop address followed by "/buy".
    static QUrl defaultShopPage();
    // Side of the connect button for the page's height in either layout.
    static int orbitSide(int height, bool twoColumns);

    bool twoColumns() const { return m_twoColumns; }
    Pult *pult() const { return m_pult; }
    UzlySpisok *uzly() const { return m_uzly; }
    QScrollArea *leftColumn() const { return m_left; }
    QScrollArea *rightColumn() const { return m_right; }
    // Whether the connected-time clock is waiting for its next second.
    bool clockRunning() const { return m_clock.isActive(); }

  protected:
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void arrange(bool twoColumns);
    void armClock();
    void tick();

    AppState &m_state;
    Pult *m_pult;
    UzlySpisok *m_uzly;
    QScrollArea *m_left;
    QScrollArea *m_right;
    QVBoxLayout *m_leftColumn;
    QVBoxLayout *m_rightColumn;
    bool m_twoColumns = false;
    bool m_arranged = false;
    QTimer m_clock;
    QWidget *m_watchedWindow = nullptr;
};

} // namespace tarnel
