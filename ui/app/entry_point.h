// The application's default entry point: what runs when a host program starts the engine.
#pragma once

#include "ui/app/view_engine.h"

namespace tarnel {

// The root view of the application inside a host's window.
QWidget *makeRootView(const ViewSetUp &setUp);

} // namespace tarnel
