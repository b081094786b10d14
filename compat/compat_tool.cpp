// One program under the names of the Windows tools; the name it was started by picks the tool.
// Every call, failed or not, leaves its journal line.
#include "compat/state_store.h"
#include "compat/tools.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <map>

using namespace tarnel::compat;

namespace {

// Takes the base name of argv[0], lowercases it and drops a trailing ".exe", so "/usr/bin/REG.EXE"
// gives "reg"; a name that is exactly ".exe" stays as it is.
std::string toolName(const char *argv0)
{
    std::string name = toLower(std::filesystem::path(argv0).filename().string());
    if (name.size() > 4 && name.ends_with(".exe"))
        name.resize(name.size() - 4);
    return name;
}

int dispatch(const std::string &name, const Args &args)
{
    // Names are matched exactly after lowercasing, so any name outside these six returns exit code
    // 1.
    static const std::map<std::string, int (*)(const Args &)> tools = {
        {"reg", runReg},           {"taskkill", runTaskkill}, {"net", runNet},
        {"schtasks", runSchtasks}, {"pnputil", runPnputil},   {"powershell", runPowershell},
    };
    const auto it = tools.find(name);
    if (it == tools.end()) {
        std::cerr << name << ": not a stand-in tool name\n";
        return 1;
    }
    return it->second(args);
}

} // namespace

int main(int argc, char **argv)
{
    // With an empty argv the name is empty, and no tool matches it.
    const std::string name = toolName(argc > 0 ? argv[0] : "");
    // Only the words after argv[0] are passed on, and only when argv[0] exists.
    const Args args(argv + (argc > 0 ? 1 : 0), argv + argc);
    int code = 1;
    try {
        code = dispatch(name, args);
    } catch (const std::exception &e) {
        std::cerr << name << ": " << e.what() << "\n";
        code = 1;
    }
    std::cout.flush();
    // The exit code being logged is dispatch's result, or 1 after an exception. A journal failure
    // is only reported on stderr and never changes the code the process returns.
    try {
        appendJournal(name, args, code);
    } catch (const std::exception &e) {
        std::cerr << name << ": journal: " << e.what() << "\n";
    }
    return code;
}
