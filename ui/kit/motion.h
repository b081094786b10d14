// The platform's request to reduce animations.
#pragma once

namespace tarnel {

// True when the user asked the system for fewer animations. Read once per call.
bool platformReducesMotion();

} // namespace tarnel
