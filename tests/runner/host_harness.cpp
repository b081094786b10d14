/*
 * Test helpers that start the host program from the test binary's folder as a child process,
 * either directly, with the limited token, or under a debugger thread, and pass it a journal file
 * path through the environment. Each HostProcess owns a ScratchFolder holding that journal, and
 * its Journal rereads the file on every query. waitUntil polls a condition every 10 ms, and
 * waitForWindow uses it to wait first for a "redraw" journal line and then for a top-level
 * "Tarnel" window of that process. UserSetting and TestConsole change a per-user registry DWORD or
 * the console attachment and undo that on destruction.
 */
#include "host_harness.h"

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <fstream>
#include <future>
#include <sstream>
#include <utility>

namespace tarnel::test {
namespace {

// Used to compare environment variable names without regard to case.
std::wstring upper(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    return text;
}

// The test's environment with `added` put in (names compared as Windows does, ignoring case),
// as a block for CreateProcess.
std::vector<wchar_t> environmentBlock(const std::map<std::wstring, std::wstring> &added)
{
    std::vector<std::wstring> entries;
    wchar_t *strings = GetEnvironmentStringsW();
    // The block is a run of null-terminated strings ended by an empty one, so each step skips past
    // the current string's terminator.
    for (const wchar_t *entry = strings; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        // The search starts at index 1 so that entries whose name itself begins with '=' keep that
        // character in the name; with no '=', npos makes the whole entry the name.
        const size_t equals = text.find(L'=', 1);
        const std::wstring name = upper(text.substr(0, equals));
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const auto &pair) {
            return upper(pair.first) == name;
        });
        if (!replaced)
            entries.push_back(text);
    }
    FreeEnvironmentStringsW(strings);
    // Added variables go after the inherited ones, in the map's own case-sensitive key order.
    for (const auto &[name, value] : added)
        entries.push_back(name + L"=" + value);
    std::vector<wchar_t> block;
    for (const std::wstring &entry : entries) {
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(L'\0');
    }
    // The extra null ends the block, e.g. entries "A=1" and "B=2" give "A=1\0B=2\0\0".
    block.push_back(L'\0');
    return block;
}

// The token of the same user without administrator rights, as Explorer starts programs for a
// member of the Administrators group.
HANDLE limitedToken()
{
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own))
        return nullptr;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    // For a process that has no linked token this read fails and nullptr is returned, so the
    // limited start fails.
    const bool read = GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size);
    CloseHandle(own);
    if (!read)
        return nullptr;
    HANDLE primary = nullptr;
    // The linked token can't be used directly to start a process, so a primary copy is made; if
    // duplication fails, primary stays nullptr.
    DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                     TokenPrimary, &primary);
    CloseHandle(linked.LinkedToken);
    return primary;
}

// Numbers scratch folders within this process; together with the process id this keeps concurrent
// test runs from sharing a folder.
std::atomic<int> g_scratchCount{0};

} // namespace

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    // The condition is checked before the deadline, so it runs at least once even with a zero
    // timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        Sleep(10);
    }
    return true;
}

std::wstring binaryFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // Keeps the trailing backslash so callers can append a file name directly.
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::string toUtf8(const std::wstring &text)
{
    // With a zero-sized output buffer the call returns the byte count needed; the explicit length
    // means no terminator is counted.
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), needed,
                        nullptr, nullptr);
    return out;
}

ScratchFolder::ScratchFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW's result ends in a backslash, giving e.g. "...\tarnel-host-4120-2" for the
    // second folder in process 4120.
    m_path = std::wstring(temp) + L"tarnel-host-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(++g_scratchCount);
    CreateDirectoryW(m_path.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder()
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((m_path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Only plain files at the top level are deleted; RemoveDirectoryW removes the folder
            // only once it is empty.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((m_path + L"\\" + found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(m_path.c_str());
}

std::vector<std::string> Journal::lines() const
{
    // The file is reopened on every call so lines the host has written since are seen; a missing
    // file yields no lines.
    std::ifstream file(m_path.c_str(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Journal::linesStartingWith(const std::string &prefix) const
{
    std::vector<std::string> matching;
    for (const std::string &line : lines())
        if (line.rfind(prefix, 0) == 0)
            matching.push_back(line);
    return matching;
}

bool Journal::contains(const std::string &line) const
{
    return indexOf(line) >= 0;
}

// Returns the first exact match's position, or -1, which lets tests check the order of journal
// lines.
int Journal::indexOf(const std::string &line) const
{
    const std::vector<std::string> all = lines();
    const auto found = std::find(all.begin(), all.end(), line);
    return found == all.end() ? -1 : static_cast<int>(found - all.begin());
}

bool Journal::waitFor(const std::string &line, std::chrono::milliseconds timeout) const
{
    return waitUntil([&] { return contains(line); }, timeout);
}

// m_folder must be constructed before m_journal, so that the journal path points into an existing
// folder.
HostProcess::HostProcess(const HostStart &start) : m_journal(m_folder.path() + L"\\journal.txt")
{
    const std::wstring program = binaryFolder() + L"Tarnel.exe";
    // The program path is quoted so spaces in the folder don't split the command line.
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!start.arguments.empty())
        commandLine += L" " + start.arguments;
    auto env = start.env;
    // Overrides any journal variable the caller set, so the host writes where m_journal reads.
    env[L"TARNEL_TEST_JOURNAL"] = m_journal.path();
    std::vector<wchar_t> environment = environmentBlock(env);

    // The debugged start ignores the requested token.
    if (start.underDebugger) {
        startDebugged(std::move(commandLine), std::move(environment));
        return;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The block holds wide characters, which CreateProcess requires this flag for.
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    bool started = false;
    if (start.token == Token::limited) {
        HANDLE token = limitedToken();
        started = token && CreateProcessAsUserW(token, program.c_str(), commandLine.data(), nullptr,
                                                nullptr, FALSE, flags, environment.data(), nullptr,
                                                &startup, &process);
        if (token)
            CloseHandle(token);
    } else {
        started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                 flags, environment.data(), nullptr, &startup, &process);
    }
    // On failure the handle and id are left unset, and waitForExit then returns nullopt.
    if (!started)
        return;
    CloseHandle(process.hThread);
    m_process = process.hProcess;
    m_id = process.dwProcessId;
}

void HostProcess::startDebugged(std::wstring commandLine, std::vector<wchar_t> environment)
{
    // The promise passes the process handle and id back from the debugger thread; the constructor
    // blocks until the child is created or creation fails.
    std::promise<std::pair<HANDLE, DWORD>> started;
    auto result = started.get_future();
    m_debugger = std::thread([&started, commandLine, environment]() mutable {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // The process is created on this thread because debug events go only to the thread that
        // started the debuggee.
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_UNICODE_ENVIRONMENT | DEBUG_ONLY_THIS_PROCESS,
                            environment.data(), nullptr, &startup, &process)) {
            started.set_value({nullptr, 0});
            return;
        }
        CloseHandle(process.hThread);
        HANDLE own = nullptr;
        // The thread closes its own handle when the debuggee exits, so the owner gets an
        // independent copy.
        DuplicateHandle(GetCurrentProcess(), process.hProcess, GetCurrentProcess(), &own, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        started.set_value({own, process.dwProcessId});
        for (DEBUG_EVENT event{}; WaitForDebugEvent(&event, INFINITE);) {
            DWORD status = DBG_CONTINUE;
            // The debugger receives these file handles and must close them.
            if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT)
                CloseHandle(event.u.LoadDll.hFile);
            else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
                     event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
            // The exit event is continued before leaving so the process can finish exiting.
            if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
                break;
        }
        CloseHandle(process.hProcess);
    });
    std::tie(m_process, m_id) = result.get();
}

HostProcess::~HostProcess()
{
    // Terminating first makes the debug loop see the exit event, so the join can return.
    terminate();
    if (m_debugger.joinable())
        m_debugger.join();
    if (m_process)
        CloseHandle(m_process);
}

std::optional<DWORD> HostProcess::waitForExit(std::chrono::milliseconds timeout) const
{
    // Returns nullopt when there is no process or it is still running after the timeout.
    if (!m_process ||
        WaitForSingleObject(m_process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return code;
}

HWND HostProcess::waitForWindow(std::chrono::milliseconds timeout) const
{
    HWND window = nullptr;
    waitUntil(
        [&] {
            // The window is looked for only after the host has journaled a redraw.
            if (m_journal.linesStartingWith("redraw").empty())
                return false;
            const std::vector<HWND> windows = tarnelWindows(m_id);
            window = windows.empty() ? nullptr : windows.front();
            return window != nullptr;
        },
        timeout);
    return window;
}

void HostProcess::terminate()
{
    // Only a still-running process is killed, with exit code 9; the wait of up to 10 s lets it
    // finish exiting.
    if (m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_process, 9);
        WaitForSingleObject(m_process, 10000);
    }
}

std::vector<HWND> tarnelWindows(DWORD processId)
{
    struct Search {
        DWORD processId;
        std::vector<HWND> found;
    } search{processId, {}};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto *s = reinterpret_cast<Search *>(parameter);
            // Titles longer than 15 characters are truncated and so never match; a processId of 0
            // matches every process.
            wchar_t title[16] = {};
            GetWindowTextW(window, title, 16);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (std::wstring(title) == L"Tarnel" && (!s->processId || owner == s->processId))
                s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

Frame windowFrame(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

Frame childFrame(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    // A RECT is two POINTs, so this maps the screen rectangle into the parent's client
    // coordinates.
    MapWindowPoints(HWND_DESKTOP, GetAncestor(child, GA_PARENT), reinterpret_cast<POINT *>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

Frame clientFrame(HWND window)
{
    RECT r{};
    // A client rectangle always starts at 0,0, so the frame's position is 0,0.
    GetClientRect(window, &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

UserSetting::UserSetting(std::wstring key, std::wstring name, std::optional<DWORD> value)
    : m_key(std::move(key)), m_name(std::move(name))
{
    DWORD previous = 0;
    DWORD size = sizeof previous;
    // m_previous is set only if a DWORD value exists; otherwise it stays empty and the destructor
    // deletes the value.
    if (RegGetValueW(HKEY_CURRENT_USER, m_key.c_str(), m_name.c_str(), RRF_RT_REG_DWORD, nullptr,
                     &previous, &size) == ERROR_SUCCESS)
        m_previous = previous;
    set(value);
}

UserSetting::~UserSetting()
{
    set(m_previous);
}

void UserSetting::set(std::optional<DWORD> value) const
{
    // An empty value deletes the registry value instead of writing it.
    if (value)
        RegSetKeyValueW(HKEY_CURRENT_USER, m_key.c_str(), m_name.c_str(), REG_DWORD, &*value,
                        sizeof(DWORD));
    else
        RegDeleteKeyValueW(HKEY_CURRENT_USER, m_key.c_str(), m_name.c_str());
}

TestConsole::TestConsole(Kind kind)
{
    // Detaches from any current console first; only own gets a new console, otherwise the test
    // runs without one.
    FreeConsole();
    if (kind == own)
        AllocConsole();
}

TestConsole::~TestConsole()
{
    FreeConsole();
}

} // namespace tarnel::test
