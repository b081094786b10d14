// The main page: connect, status, nodes and the subscription.
#pragma once

#include <QWidget>

namespace tarnel {

class AppState;

class GlavnayaPage : public QWidget {
    Q_OBJECT
  public:
    explicit GlavnayaPage(AppState &state, QWidget *parent = nullptr);

  private:
    [[maybe_unused]] AppState &m_state;
};

} // namespace tarnel
