#include "compat/detached_start.h"

#include "compat/state_store.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fstream>
#include <sstream>

extern char **environ;

namespace tarnel::compat {

namespace {
// Windows starts a downloaded program as it is; here a download has no execute bit. A script
// that cannot be executed directly is started by its "#!" line, as exec would start it:
// the interpreter, its one optional argument, the script, then the arguments.
std::vector<std::string> commandFor(const std::string &program,
                                    const std::vector<std::string> &args)
{
    std::vector<std::string> command{program};
    std::ifstream file;
    if (program.find('/') != std::string::npos && ::access(program.c_str(), X_OK) != 0)
        file.open(program, std::ios::binary);
    std::string line;
    if (file && std::getline(file, line) && line.rfind("#!", 0) == 0) {
        std::istringstream words(line.substr(2));
        std::string interpreter, argument;
        words >> interpreter;
        std::getline(words >> std::ws, argument);
        if (!interpreter.empty()) {
            command = {interpreter};
            if (!argument.empty())
                command.push_back(argument);
            command.push_back(program);
        }
    }
    command.insert(command.end(), args.begin(), args.end());
    return command;
}
} // namespace

int startDetached(const std::string &program, const std::vector<std::string> &args, bool elevated)
{
    // Everything the child needs is made before fork: between fork and exec only
    // async-signal-safe calls.
    std::vector<std::string> envText;
    const std::string marker = std::string(kElevatedEnv) + "=";
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, marker.c_str(), marker.size()) != 0)
            envText.emplace_back(*e);
    }
    if (elevated)
        envText.push_back(marker + "1");
    std::vector<char *> envp;
    for (auto &entry : envText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = commandFor(program, args);
    std::vector<char *> argv;
    for (auto &arg : argText)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The exec error travels back through a pipe that a successful exec closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execvpe(argv[0], argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error))
        return error;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ECHILD;
    return 0;
}

} // namespace tarnel::compat
