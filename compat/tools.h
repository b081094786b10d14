// The stand-ins for the Windows tools, one entry point each. Every entry point receives the
// arguments as the real tool would and returns the exit code the real tool would return.
#pragma once

#include <string>
#include <vector>

namespace tarnel::compat {

using Args = std::vector<std::string>;

int runReg(const Args &args);
int runTaskkill(const Args &args);
int runNet(const Args &args);
int runSchtasks(const Args &args);
int runPnputil(const Args &args);
int runPowershell(const Args &args);

} // namespace tarnel::compat
