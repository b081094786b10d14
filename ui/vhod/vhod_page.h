// The login page: a subscription key, or an e-mail address and a one-time code.
#pragma once

#include <QWidget>

namespace tarnel {

class AppState;

class VhodPage : public QWidget {
    Q_OBJECT
  public:
    explicit VhodPage(AppState &state, QWidget *parent = nullptr);

  private:
    [[maybe_unused]] AppState &m_state;
};

} // namespace tarnel
