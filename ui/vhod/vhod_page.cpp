#include "ui/vhod/vhod_page.h"

#include "core/app_state.h"

namespace tarnel {

VhodPage::VhodPage(AppState &state, QWidget *parent) : QWidget(parent), m_state(state) {}

} // namespace tarnel
