#include "ui/kit/motion.h"

#include <windows.h>

namespace tarnel {

// Windows' "Show animations in Windows" switch.
bool platformReducesMotion()
{
    BOOL animate = TRUE;
    if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animate, 0))
        return false;
    return !animate;
}

} // namespace tarnel
