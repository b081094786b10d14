// Starting a program the way Start-Process and Win32_Process.Create do: detached from the
// caller, so the caller's wait ends with its own exit and the program outlives it.
#pragma once

#include <string>
#include <vector>

namespace tarnel::compat {

// Starts `program` (searched on PATH when it holds no slash) with `args`, in a session of its
// own, its standard streams on /dev/null; with `elevated` it carries the elevation marker.
// A script without the execute bit (a download) is started by its "#!" line.
// Returns 0 once the program runs, or the errno of the failed start.
int startDetached(const std::string &program, const std::vector<std::string> &args, bool elevated);

} // namespace tarnel::compat
