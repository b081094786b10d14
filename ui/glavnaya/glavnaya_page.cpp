#include "ui/glavnaya/glavnaya_page.h"

#include "core/app_state.h"

namespace tarnel {

GlavnayaPage::GlavnayaPage(AppState &state, QWidget *parent) : QWidget(parent), m_state(state) {}

} // namespace tarnel
