// Reaches AppState's own steps and timers for tests; AppState names this class its friend.
#pragma once

#include "core/app_state.h"

namespace tarnel::test {

class AppStateProbe {
  public:
    static QTimer &refreshTimer(AppState &state) { return state.m_refreshTimer; }
};

} // namespace tarnel::test
