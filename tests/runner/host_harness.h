// Runs Tarnel.exe (beside the test binary, with the test view engine) the ways a user or the
// system starts it, and reads what its engine recorded.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnel::test {

using namespace std::chrono_literals;

// Polls `condition` every 10 ms until it holds or `timeout` has passed; true when it held.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 10s);

// The folder of the running test binary, with a trailing backslash.
std::wstring binaryFolder();

// A fresh folder under the user's temporary folder, deleted with its files at the end.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    const std::wstring &path() const { return m_path; }

  private:
    std::wstring m_path;
};

// The lines a host's engine (and the recording dwmapi.dll) wrote.
class Journal {
  public:
    explicit Journal(std::wstring path) : m_path(std::move(path)) {}
    const std::wstring &path() const { return m_path; }
    std::vector<std::string> lines() const;
    // The lines that start with `prefix`, in order.
    std::vector<std::string> linesStartingWith(const std::string &prefix) const;
    bool contains(const std::string &line) const;
    // Waits until the journal holds `line`.
    bool waitFor(const std::string &line, std::chrono::milliseconds timeout = 10s) const;
    // Index of the first line equal to `line`, or -1.
    int indexOf(const std::string &line) const;

  private:
    std::wstring m_path;
};

enum class Token { asStarted, limited }; // limited: the user's token without administrator rights

struct HostStart {
    std::wstring arguments;                   // after the program path
    std::map<std::wstring, std::wstring> env; // added to the test's environment
    Token token = Token::asStarted;
    bool underDebugger = false; // started and debugged by the test
};

// One run of Tarnel.exe. The destructor ends it if it still runs.
class HostProcess {
  public:
    explicit HostProcess(const HostStart &start = {});
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    const Journal &journal() const { return m_journal; }
    HANDLE handle() const { return m_process; }
    DWORD id() const { return m_id; }
    // The exit code once the process has ended within `timeout`.
    std::optional<DWORD> waitForExit(std::chrono::milliseconds timeout = 10s) const;
    // The host's top-level window once its view is attached and drawn.
    HWND waitForWindow(std::chrono::milliseconds timeout = 10s) const;
    void terminate();

  private:
    void startDebugged(std::wstring commandLine, std::vector<wchar_t> environment);

    ScratchFolder m_folder;
    Journal m_journal;
    HANDLE m_process = nullptr;
    DWORD m_id = 0;
    std::thread m_debugger; // a debuggee's events go to the thread that started it
};

// Top-level windows titled "Tarnel" of process `processId`, or of any process when it is 0.
std::vector<HWND> tarnelWindows(DWORD processId = 0);

// The window's rectangle in screen coordinates, as (x, y, width, height).
struct Frame {
    long x, y, width, height;
    bool operator==(const Frame &) const = default;
};
Frame windowFrame(HWND window);
// The child's rectangle relative to its parent's client area.
Frame childFrame(HWND child);
Frame clientFrame(HWND window);

// Sets an HKEY_CURRENT_USER value for the scope and puts back what was there before.
class UserSetting {
  public:
    // `value` none: the value is deleted for the scope.
    UserSetting(std::wstring key, std::wstring name, std::optional<DWORD> value);
    ~UserSetting();
    UserSetting(const UserSetting &) = delete;
    UserSetting &operator=(const UserSetting &) = delete;
    void set(std::optional<DWORD> value) const;

  private:
    std::wstring m_key;
    std::wstring m_name;
    std::optional<DWORD> m_previous;
};

std::string toUtf8(const std::wstring &text);

// The test process's console for the scope: a console of its own (as a command prompt has), or
// none (as Explorer has). Wine starts console programs whose output is not a terminal with a
// console that cannot be written to, which is neither.
class TestConsole {
  public:
    enum Kind { own, none };
    explicit TestConsole(Kind kind);
    ~TestConsole();
    TestConsole(const TestConsole &) = delete;
    TestConsole &operator=(const TestConsole &) = delete;
};

} // namespace tarnel::test
