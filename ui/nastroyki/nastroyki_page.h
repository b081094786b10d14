// The settings page.
#pragma once

#include <QWidget>

namespace tarnel {

class AppState;

class NastroykiPage : public QWidget {
    Q_OBJECT
  public:
    explicit NastroykiPage(AppState &state, QWidget *parent = nullptr);

  private:
    [[maybe_unused]] AppState &m_state;
};

} // namespace tarnel
