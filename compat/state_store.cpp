/*
 * Manages the per-user state directory: a JSON-lines journal, a settings object, named JSON state
 * files, and case-insensitive helpers for registry-style names. Reads go through parseObject,
 * which turns a missing or malformed file into an empty object. Whole-file writes go through
 * writeWhole, which writes a temporary file and renames it over the target. updateStateFile
 * serialises read-modify-write across processes with an flock on .lock in the state directory;
 * readStateFile and readSettings take no lock. Failures throw std::runtime_error carrying the path
 * and the strerror text.
 */
#include "compat/state_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarnel::compat {

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both give an empty string, and callers treat both as unset.
std::string env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// errno is read at the throw, so callers must call this before anything else can change errno.
[[noreturn]] void failErrno(const std::string &what, const fs::path &path)
{
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// Holds an exclusive flock on the lock file for its lifetime; closing the descriptor in the
// destructor releases it. The file is created when missing and is never removed. Copying is
// deleted, so the descriptor is closed exactly once.
class FileLock {
  public:
    explicit FileLock(const fs::path &path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd < 0)
            failErrno("cannot open", path);
        // flock blocks until other holders release the lock. An interruption by a signal retries
        // instead of throwing.
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                failErrno("cannot lock", path);
        }
    }
    ~FileLock() { ::close(m_fd); }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

  private:
    int m_fd;
};

// write may take fewer bytes than asked, so the loop continues from where it stopped. A write of
// zero bytes counts as failure.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A missing file, a read error, invalid JSON or a top level that is not an object all give {}.
// Parsing with exceptions off returns a discarded value instead of throwing.
Json parseObject(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Json::object();
    std::stringstream buffer;
    buffer << in.rdbuf();
    Json value = Json::parse(buffer.str(), nullptr, false);
    return value.is_object() ? value : Json::object();
}

} // namespace

fs::path stateDir()
{
    // The explicit variable wins, then XDG_STATE_HOME, then HOME. If HOME is unset as well, the
    // path becomes the relative .local/state/tarnel-compat.
    fs::path dir = env(kStateEnv);
    if (dir.empty()) {
        const std::string xdg = env("XDG_STATE_HOME");
        dir = !xdg.empty() ? fs::path(xdg) : fs::path(env("HOME")) / ".local" / "state";
        dir /= "tarnel-compat";
    }
    std::error_code ec;
    // The error_code overload makes a missing path report false instead of throwing.
    // create_directories throws on failure, and chmod limits the new directory to its owner.
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0700);
    }
    return dir;
}

void appendJournal(const std::string &tool, const std::vector<std::string> &args, int exitCode)
{
    Json line = {{"tool", tool}, {"args", args}, {"exit", exitCode}};
    // Arguments are recorded as received; bytes that are not UTF-8 must not lose the line.
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    const fs::path path = stateDir() / kJournalFile;
    // With O_APPEND each write lands at the current end of the file, so one whole-line write stays
    // contiguous even when processes append at the same time.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        failErrno("cannot open", path);
    const bool written = writeAll(fd, text.data(), text.size());
    ::close(fd);
    if (!written)
        failErrno("cannot write", path);
}

Settings readSettings()
{
    const Json json = readStateFile(kSettingsFile);
    Settings settings;
    // Only a JSON boolean "admin" and the exact string "accept" switch these on. Any other type or
    // value leaves the default false.
    if (auto it = json.find("admin"); it != json.end() && it->is_boolean())
        settings.admin = it->get<bool>();
    if (auto it = json.find("consent"); it != json.end() && it->is_string())
        settings.consent = it->get<std::string>() == "accept";
    return settings;
}

void writeSettings(const Settings &settings, const fs::path &dir)
{
    const Json json = {{"admin", settings.admin},
                       {"consent", settings.consent ? "accept" : "decline"}};
    writeWhole(dir / kSettingsFile, json.dump() + "\n");
}

bool privileged()
{
    // The environment marker is checked first, so the settings file is read only when the marker
    // is absent.
    return env(kElevatedEnv) == "1" || readSettings().admin;
}

Json readStateFile(const std::string &name)
{
    return parseObject(stateDir() / name);
}

bool updateStateFile(const std::string &name, const std::function<bool(Json &)> &edit)
{
    const fs::path dir = stateDir();
    // The lock covers the read, the edit and the write, so two processes updating state cannot
    // lose each other's edits. It is released when lock goes out of scope, after the rename.
    FileLock lock(dir / ".lock");
    Json value = parseObject(dir / name);
    // When edit returns false, the file is left untouched.
    if (!edit(value))
        return false;
    writeWhole(dir / name, value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    return true;
}

void writeWhole(const fs::path &path, const std::string &text)
{
    // The pid in the name stops concurrent writers from sharing one temporary file. The file sits
    // in the same directory as the target, so rename replaces the target in a single step.
    const fs::path temp = path.string() + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        failErrno("cannot write", temp);
    // fsync runs before rename, so the new content is on disk before it replaces the old file.
    const bool written = writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        // errno is saved because unlink may change it before failErrno reads it.
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        failErrno("cannot replace", path);
    }
}

// ASCII only: bytes outside A to Z, including UTF-8 sequences, pass through unchanged.
std::string toLower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    // Comparing sizes first avoids both copies when lengths differ. This gives the right answer
    // because toLower keeps the length.
    return a.size() == b.size() && toLower(a) == toLower(b);
}

// Scans in insertion order; when several keys differ only in case, the first one wins.
Json *findIgnoreCase(Json &object, std::string_view name)
{
    if (!object.is_object())
        return nullptr;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (equalsIgnoreCase(it.key(), name))
            return &it.value();
    }
    return nullptr;
}

const Json *findIgnoreCase(const Json &object, std::string_view name)
{
    // Reuses the non-const lookup, which only reads the object.
    return findIgnoreCase(const_cast<Json &>(object), name);
}

std::optional<std::string> normalizeRegistryKey(std::string_view key)
{
    static constexpr std::array<std::pair<const char *, const char *>, 10> roots = {{
        {"HKCU", "HKCU"},
        {"HKEY_CURRENT_USER", "HKCU"},
        {"HKLM", "HKLM"},
        {"HKEY_LOCAL_MACHINE", "HKLM"},
        {"HKCR", "HKCR"},
        {"HKEY_CLASSES_ROOT", "HKCR"},
        {"HKU", "HKU"},
        {"HKEY_USERS", "HKU"},
        {"HKCC", "HKCC"},
        {"HKEY_CURRENT_CONFIG", "HKCC"},
    }};
    // Trailing backslashes are dropped first, so "HKCU\" and "HKCU" both give "HKCU".
    while (!key.empty() && key.back() == '\\')
        key.remove_suffix(1);
    // The root is the text before the first backslash, compared ignoring case, and the rest is
    // kept as written from that backslash on: "hkey_local_machine\Software" gives "HKLM\Software".
    const size_t slash = key.find('\\');
    const std::string_view root = key.substr(0, slash);
    for (const auto &[name, shortName] : roots) {
        if (equalsIgnoreCase(root, name))
            return std::string(shortName) + (slash == std::string_view::npos
                                                 ? std::string()
                                                 : std::string(key.substr(slash)));
    }
    // An empty key or an unknown root gives nullopt.
    return std::nullopt;
}

} // namespace tarnel::compat
