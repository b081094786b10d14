// "taskkill [/F] /IM NAME": ends the user's processes of that image name. A process's image
// name here is its kernel name or the file name it was started as (a launcher that replaces
// itself with another program keeps the name it was started as), ".exe" ignored.
// The "user" is the stand-ins' state: only processes that run under the same
// TARNEL_COMPAT_STATE as the caller count, so test runs side by side never end each other's
// cores (everything here runs under one account).
#include "compat/state_store.h"
#include "compat/tools.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

namespace tarnel::compat {

namespace {

namespace fs = std::filesystem;

std::string imageName(std::string name)
{
    name = toLower(fs::path(name).filename().string());
    if (name.size() > 4 && name.ends_with(".exe"))
        name.resize(name.size() - 4);
    return name;
}

std::string readFirst(const fs::path &path, char terminator)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    std::getline(in, text, terminator);
    return text;
}

// Zombies and processes that vanished count as gone: there is nothing left to end.
bool alive(pid_t pid)
{
    const std::string stat = readFirst(fs::path("/proc") / std::to_string(pid) / "stat", '\n');
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

bool matches(pid_t pid, const std::string &wanted)
{
    const fs::path dir = fs::path("/proc") / std::to_string(pid);
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || info.st_uid != ::getuid())
        return false;
    const std::string comm = readFirst(dir / "comm", '\n');
    const std::string argv0 = readFirst(dir / "cmdline", '\0');
    return (imageName(comm) == wanted || (!argv0.empty() && imageName(argv0) == wanted)) &&
           alive(pid);
}

// The TARNEL_COMPAT_STATE a process was started with, or empty.
std::string stateOf(const fs::path &procDir)
{
    std::ifstream in(procDir / "environ", std::ios::binary);
    static const std::string key = "TARNEL_COMPAT_STATE=";
    std::string entry;
    while (std::getline(in, entry, '\0'))
        if (entry.starts_with(key))
            return entry.substr(key.size());
    return {};
}

bool sameUser(pid_t pid)
{
    const char *mine = std::getenv("TARNEL_COMPAT_STATE");
    return stateOf(fs::path("/proc") / std::to_string(pid)) == (mine ? mine : "");
}

void waitGone(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (alive(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

int runTaskkill(const Args &args)
{
    bool force = false;
    std::optional<std::string> image;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string option = toLower(args[i]);
        if (option == "/f") {
            force = true;
        } else if (option == "/im" && i + 1 < args.size()) {
            image = args[++i];
        } else if (option == "/t") {
            // The tree option changes nothing for the processes the client ends.
        } else {
            std::cerr << "ERROR: Invalid argument/option - '" << args[i] << "'.\n";
            return 1;
        }
    }
    if (!image) {
        std::cerr << "ERROR: Invalid syntax. /IM NAME is required.\n";
        return 1;
    }
    const std::string wanted = imageName(*image);
    const pid_t self = ::getpid();
    int ended = 0;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == self || !matches(pid, wanted) || !sameUser(pid))
            continue;
        if (::kill(pid, force ? SIGKILL : SIGTERM) != 0)
            continue;
        if (force)
            waitGone(pid);
        std::cout << "SUCCESS: The process \"" << *image << "\" with PID " << pid
                  << " has been terminated.\n";
        ++ended;
    }
    if (ended == 0) {
        std::cerr << "ERROR: The process \"" << *image << "\" not found.\n";
        return 128;
    }
    return 0;
}

} // namespace tarnel::compat
