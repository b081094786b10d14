// Stands in for the core where a real one cannot serve a test: placed as an engine folder's
// core, it records how it was started and then behaves as the environment says.
//   TARNEL_FAKE_CORE_RECORD  file to write: arguments, working folder, XRAY_LOCATION_ASSET and
//                            the run file's content, one item per line
//   TARNEL_FAKE_CORE_STDOUT, TARNEL_FAKE_CORE_STDERR  bytes to print at once
//   TARNEL_FAKE_CORE_MODE    "run" (default: wait to be ended), "ignore-term" (ignore every
//                            signal that can be ignored), "exit:N" (exit with N after printing)
//   TARNEL_FAKE_CORE_LIFETIME_MS  in "run" mode: exit with 0 after this long
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {
std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

void record(int argc, char **argv)
{
    const std::string path = env("TARNEL_FAKE_CORE_RECORD");
    if (path.empty())
        return;
    std::ostringstream text;
    for (int i = 1; i < argc; ++i)
        text << "arg=" << argv[i] << "\n";
    char cwd[4096] = {};
    if (getcwd(cwd, sizeof cwd))
        text << "cwd=" << cwd << "\n";
    text << "asset=" << env("XRAY_LOCATION_ASSET") << "\n";
    if (argc == 4) {
        std::ifstream config(argv[3], std::ios::binary);
        text << "config=" << std::string(std::istreambuf_iterator<char>(config), {}) << "\n";
    }
    // Written whole: the test polls for the file.
    const std::string tmp = path + ".tmp";
    std::ofstream(tmp, std::ios::binary) << text.str();
    std::rename(tmp.c_str(), path.c_str());
}

void print(FILE *stream, const std::string &bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}
} // namespace

int main(int argc, char **argv)
{
    const std::string mode = env("TARNEL_FAKE_CORE_MODE");
    if (mode == "ignore-term") {
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2})
            std::signal(sig, SIG_IGN);
    }
    record(argc, argv);
    print(stdout, env("TARNEL_FAKE_CORE_STDOUT"));
    print(stderr, env("TARNEL_FAKE_CORE_STDERR"));
    if (mode.rfind("exit:", 0) == 0)
        return std::atoi(mode.c_str() + 5);
    if (const std::string ms = env("TARNEL_FAKE_CORE_LIFETIME_MS"); !ms.empty()) {
        usleep(useconds_t(std::atoi(ms.c_str())) * 1000);
        return 0;
    }
    for (;;)
        pause();
}
