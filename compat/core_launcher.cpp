// The stand-in core: takes the core's command line "run -c FILE", adapts the configuration to
// v2ray 4.34 and replaces itself with v2ray. The adapted configuration holds node credentials,
// so it never touches the disk: v2ray reads it from a pipe on its standard input, which is
// closed after the configuration, so v2ray never waits for more. v2ray keeps the name
// "tarnel-core" as its argv[0], by which the taskkill stand-in finds it.
#include "compat/core_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr const char *kName = "tarnel-core";

int fail(const std::string &message, int code)
{
    std::cerr << kName << ": " << message << std::endl;
    return code;
}

bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || std::strcmp(argv[1], "run") != 0 || std::strcmp(argv[2], "-c") != 0)
        return fail("usage: tarnel-core run -c FILE", 2);
    const std::string path = argv[3];
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("cannot read the configuration " + path + ": " + std::strerror(errno), 1);
    std::stringstream text;
    text << in.rdbuf();
    auto config = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    if (!config.is_object())
        return fail("the configuration " + path + " is not a JSON object", 1);
    tarnel::compat::adaptForV2ray(config);
    const std::string adapted =
        config.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return fail(std::string("cannot make a pipe: ") + std::strerror(errno), 1);
    // The whole configuration must fit into the pipe before v2ray starts reading it.
    const int capacity = ::fcntl(pipeFds[1], F_GETPIPE_SZ);
    if (capacity < 0 || static_cast<size_t>(capacity) < adapted.size()) {
        if (::fcntl(pipeFds[1], F_SETPIPE_SZ, static_cast<int>(adapted.size())) < 0)
            return fail("the configuration is too large for a pipe", 1);
    }
    if (!writeAll(pipeFds[1], adapted))
        return fail(std::string("cannot pass the configuration: ") + std::strerror(errno), 1);
    ::close(pipeFds[1]);
    if (::dup2(pipeFds[0], STDIN_FILENO) < 0)
        return fail(std::string("cannot pass the configuration: ") + std::strerror(errno), 1);
    ::close(pipeFds[0]);

    char name[] = "tarnel-core";
    char configFlag[] = "-config";
    char fromStdin[] = "stdin:";
    char *args[] = {name, configFlag, fromStdin, nullptr};
    ::execvp("v2ray", args);
    return fail(std::string("cannot start v2ray: ") + std::strerror(errno), 127);
}
