// The services are interfaces; this file gives their meta-objects a home.
#include "ui/app/window_services.h"
