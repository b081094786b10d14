// Ties the process and its children together when the program runs elevated, so that the
// core it starts ends with it however the process ends.
#pragma once

namespace tarnel {

// Puts the process into a new job that kills its members when its last handle closes, only
// when the process token is elevated. The job's handle stays open until the process ends.
void JoinKillOnCloseJobIfElevated();

} // namespace tarnel
