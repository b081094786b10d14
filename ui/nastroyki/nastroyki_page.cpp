#include "ui/nastroyki/nastroyki_page.h"

#include "core/app_state.h"

namespace tarnel {

NastroykiPage::NastroykiPage(AppState &state, QWidget *parent) : QWidget(parent), m_state(state) {}

} // namespace tarnel
