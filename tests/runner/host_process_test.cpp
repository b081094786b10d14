// Tarnel.exe as a process: the start-up sequence seen by the engine, the exit codes, the
// arguments, the single-instance lock, the kill-on-close job and the console.
#include "host_harness.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <cstdio>
#include <future>
#include <thread>

using namespace tarnel::test;

namespace {

// The lock name the host uses for its single instance; the Global prefix puts it in the namespace
// shared by all sessions.
constexpr wchar_t kInstanceMutex[] = L"Global\\TarnelAppInstance";

// The engine calls of a run, without the window messages, the view's own events and the
// process facts the console and job tests look at.
std::vector<std::string> engineCalls(const Journal &journal)
{
    // rfind with position 0 can only match at the start, so a line is kept unless it begins with
    // one of the five excluded prefixes.
    std::vector<std::string> calls;
    for (const std::string &line : journal.lines())
        if (line.rfind("message ", 0) != 0 && line.rfind("view-", 0) != 0 &&
            line.rfind("dwm ", 0) != 0 && line.rfind("console ", 0) != 0 &&
            line.rfind("elevated ", 0) != 0)
            calls.push_back(line);
    return calls;
}

std::string hex(HWND window)
{
    char text[32];
    // Writes the handle as lowercase hex after 0x, the form in which journal lines name windows; a
    // handle with value 0x1a2b gives "0x1a2b".
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
    return text;
}

bool closeAndExitsWithZero(const HostProcess &host, HWND window)
{
    // Posted so the host takes WM_CLOSE from its own queue; waitForExit gives an empty optional on
    // timeout, which never compares equal to 0.
    PostMessageW(window, WM_CLOSE, 0, 0);
    return host.waitForExit() == 0u;
}

} // namespace

TEST(HostStart, StartsTheEngineThenRegistersAttachesAndDraws)
{
    HostProcess host;
    HWND window = host.waitForWindow();
    ASSERT_TRUE(window);
    const Frame client = clientFrame(window);
    std::vector<std::string> calls = engineCalls(host.journal());
    ASSERT_GE(calls.size(), 2u);
    // The load carries the host's process id; the DPI value depends on the monitor, so only its
    // prefix is checked before both lines are dropped.
    EXPECT_EQ(calls[0], "load " + std::to_string(host.id()));
    EXPECT_EQ(calls[1].rfind("dpi ", 0), 0u) << calls[1];
    calls.erase(calls.begin(), calls.begin() + 2);
    const HWND view = GetWindow(window, GW_CHILD);
    // The rest must match in this exact order: creation at the client size, the asset paths, the
    // COM apartment, each plugin's registrar just before its registration, then the view handle
    // and the redraw of the parent window.
    const std::vector<std::string> expected = {
        "create " + std::to_string(client.width) + " " + std::to_string(client.height),
        "paths data\\app_assets|data\\icudtl.dat|data\\app.so|",
        "com sta",
        "registrar tarnel.screen_geometry",
        "register screen_geometry tarnel.screen_geometry",
        "registrar tarnel.tray_icon",
        "register tray_icon tarnel.tray_icon",
        "registrar tarnel.url_launcher",
        "register url_launcher tarnel.url_launcher",
        "registrar tarnel.window_manager",
        "register window_manager tarnel.window_manager",
        "view " + hex(view),
        "redraw parent " + hex(window),
    };
    EXPECT_EQ(calls, expected);
    // The window exists but stays hidden after the host has finished starting.
    EXPECT_FALSE(IsWindowVisible(window)) << "the application shows the window, never the host";

    ASSERT_TRUE(closeAndExitsWithZero(host, window));
    // After a normal close, destroy is the last engine call of the run.
    EXPECT_EQ(engineCalls(host.journal()).back(), "destroy");
}

TEST(HostStart, EndsWithOneWhenTheEngineGivesNoView)
{
    struct Case {
        const wchar_t *failure;
        bool controllerMade;
    };
    // TARNEL_TEST_ENGINE_FAIL names the step the test engine fails. Either way the host gets as
    // far as create, stops before any registrar or redraw, and exits with 1; destroy appears only
    // when the controller was made.
    for (const Case &c : {Case{L"controller", false}, Case{L"view", true}}) {
        SCOPED_TRACE(toUtf8(c.failure));
        HostProcess host({.env = {{L"TARNEL_TEST_ENGINE_FAIL", c.failure}}});
        EXPECT_EQ(host.waitForExit(), 1u);
        const Journal &journal = host.journal();
        EXPECT_FALSE(journal.linesStartingWith("create ").empty());
        EXPECT_TRUE(journal.linesStartingWith("registrar ").empty());
        EXPECT_TRUE(journal.linesStartingWith("redraw").empty());
        // A controller without a view still goes with the window object.
        EXPECT_EQ(journal.contains("destroy"), c.controllerMade);
    }
}

TEST(HostStart, HandsTheArgumentsToTheEngineAsUtf8WithoutTheProgramPath)
{
    struct Case {
        std::wstring commandLine;
        std::vector<std::string> arguments;
    };
    // The rows follow the Windows command-line rules: quotes group words with spaces, a backslash
    // before a quote gives a literal quote, and a pair of quotes gives an empty argument.
    const Case cases[] = {
        {L"", {}},
        {L"--autostart", {"--autostart"}},
        {L"--connect \"Привет, мир\" ёж", {"--connect", "Привет, мир", "ёж"}},
        {L"\"a b\" c\\\"d \"\"", {"a b", "c\"d", ""}},
        // A lone surrogate is not UTF-16: that argument arrives as the empty text.
        {L"ok \xD800 end", {"ok", "", "end"}},
        {L"\U0001F30D", {"\xF0\x9F\x8C\x8D"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(toUtf8(c.commandLine));
        HostProcess host({.arguments = c.commandLine});
        HWND window = host.waitForWindow();
        ASSERT_TRUE(window);
        std::vector<std::string> arguments;
        // Each "arg " line holds one argument; substr(4) drops that four-character prefix.
        for (const std::string &line : host.journal().linesStartingWith("arg "))
            arguments.push_back(line.substr(4));
        EXPECT_EQ(arguments, c.arguments);
        EXPECT_TRUE(closeAndExitsWithZero(host, window));
    }
}

TEST(SingleInstance, SecondStartWaitsThenBringsTheRunningWindowForward)
{
    HostProcess first;
    HWND window = first.waitForWindow();
    ASSERT_TRUE(window);
    ASSERT_FALSE(IsWindowVisible(window));

    const auto started = std::chrono::steady_clock::now();
    HostProcess second;
    EXPECT_EQ(second.waitForExit(), 0u);
    const auto waited = std::chrono::steady_clock::now() - started;
    // With 15 attempts 200 ms apart the second start takes about 3000 ms, so 2500 ms is a lower
    // bound that leaves room for timing jitter.
    EXPECT_GE(waited, 2500ms) << "15 attempts, 200 ms apart";

    // The second start makes the hidden window of the first visible and puts it in the foreground,
    // and only one Tarnel window exists afterwards.
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_EQ(tarnelWindows().size(), 1u);
    EXPECT_TRUE(second.journal().linesStartingWith("create ").empty())
        << "the second start opens no window";
    EXPECT_TRUE(closeAndExitsWithZero(first, window));
}

namespace {

// A top-level window titled "Tarnel" of another class, on a thread that serves its messages,
// as the window of an instance the second start cannot open the mutex of.
class ForeignTarnelWindow {
  public:
    ForeignTarnelWindow()
    {
        // The constructor blocks on the future until the thread has made its window, so the window
        // and thread id are ready before any test uses them; the reference to `made` is only used
        // before that point.
        std::promise<std::pair<HWND, DWORD>> made;
        auto window = made.get_future();
        m_thread = std::thread([&made] {
            HWND w = CreateWindowExW(0, L"STATIC", L"Tarnel", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            made.set_value({w, GetCurrentThreadId()});
            MSG message;
            // The loop serves the window's messages so the second start's requests to show it are
            // handled; GetMessageW returns 0 on WM_QUIT and -1 on error, and both end the loop.
            while (GetMessageW(&message, nullptr, 0, 0) > 0)
                DispatchMessageW(&message);
        });
        std::tie(m_window, m_threadId) = window.get();
    }
    ~ForeignTarnelWindow()
    {
        // WM_QUIT posted to the thread ends its message loop, and join then waits for the thread
        // to finish.
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    HWND window() const { return m_window; }

  private:
    std::thread m_thread;
    HWND m_window = nullptr;
    DWORD m_threadId = 0;
};

} // namespace

TEST(SingleInstance, MutexThatCannotBeOpenedCountsAsTaken)
{
    // An empty DACL: as for a mutex of another user or of an elevated instance, opening it is
    // denied and CreateMutex gives no handle.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:", SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    // Taken with initial ownership, so the lock counts as held for the whole test; the descriptor
    // is needed only during this call and is freed right after.
    HANDLE mutex = CreateMutexW(&security, TRUE, kInstanceMutex);
    LocalFree(descriptor);
    ASSERT_TRUE(mutex);
    ForeignTarnelWindow other;
    ASSERT_FALSE(IsWindowVisible(other.window()));

    const auto started = std::chrono::steady_clock::now();
    HostProcess second;
    EXPECT_EQ(second.waitForExit(), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2500ms);
    EXPECT_TRUE(IsWindowVisible(other.window()));
    EXPECT_TRUE(second.journal().linesStartingWith("create ").empty());
    // The second start has already exited, so the lock is released only after every check has run.
    CloseHandle(mutex);
}

TEST(SingleInstance, TakesTheLockOnceTheOldInstanceIsGone)
{
    // The old instance's lock, held while the new start makes its attempts.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kInstanceMutex);
    ASSERT_TRUE(mutex);
    HostProcess next;
    // Waiting for the load line proves the new host is already running while the lock is still
    // held, so what follows tests the retries, not a first attempt that succeeds.
    ASSERT_TRUE(next.journal().waitFor("load " + std::to_string(next.id())));
    // This is the only handle, so closing it destroys the named mutex and one of the host's later
    // attempts can take it.
    CloseHandle(mutex);

    HWND window = next.waitForWindow();
    ASSERT_TRUE(window) << "the new start opened its window within its 15 attempts";
    EXPECT_TRUE(closeAndExitsWithZero(next, window));
}

TEST(KillOnCloseJob, EndsTheChildrenWithTheHostOnlyWhenElevated)
{
    struct Case {
        Token token;
        bool elevated;
    };
    const std::wstring child = binaryFolder() + L"idle_child.exe";
    // The as-started case expects "elevated yes", so the test process itself must hold
    // administrator rights; the limited token removes them.
    for (const Case &c : {Case{Token::asStarted, true}, Case{Token::limited, false}}) {
        SCOPED_TRACE(c.elevated ? "elevated" : "limited");
        // TARNEL_TEST_ENGINE_CHILD makes the test engine start idle_child.exe and record its
        // process id on a "child " line.
        HostProcess host({.env = {{L"TARNEL_TEST_ENGINE_CHILD", child}}, .token = c.token});
        ASSERT_TRUE(host.waitForWindow());
        EXPECT_TRUE(host.journal().contains(c.elevated ? "elevated yes" : "elevated no"));
        const std::vector<std::string> started = host.journal().linesStartingWith("child ");
        ASSERT_EQ(started.size(), 1u);
        // "child " is six characters, so substr(6) leaves the process id for stoul.
        HANDLE childProcess =
            OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE,
                        std::stoul(started[0].substr(6)));
        ASSERT_TRUE(childProcess);
        BOOL hostInJob = FALSE;
        ASSERT_TRUE(IsProcessInJob(host.handle(), nullptr, &hostInJob));
        EXPECT_EQ(hostInJob != FALSE, c.elevated);

        host.terminate(); // as the Task Manager ends a process
        if (c.elevated) {
            // Up to 10 s for the child to end together with the host's job.
            EXPECT_EQ(WaitForSingleObject(childProcess, 10000), WAIT_OBJECT_0);
        } else {
            BOOL childInJob = TRUE;
            EXPECT_TRUE(IsProcessInJob(childProcess, nullptr, &childInJob));
            EXPECT_FALSE(childInJob);
            // A zero-timeout wait gives WAIT_TIMEOUT while the child still runs; the test then
            // ends the child itself, because nothing else will.
            EXPECT_EQ(WaitForSingleObject(childProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
            TerminateProcess(childProcess, 0);
        }
        CloseHandle(childProcess);
    }
}

TEST(HostConsole, AttachesToTheParentsConsoleAndMakesOneOnlyForADebugger)
{
    struct Case {
        const char *name;
        TestConsole::Kind parentConsole;
        bool underDebugger;
        bool hasConsole;
        bool madeOne;
    };
    // Columns: the console the test gives itself, whether the test starts the host under its
    // debugger, whether the host ends up with a console, and whether the host made that console
    // itself.
    const Case cases[] = {
        {"started from a console", TestConsole::own, false, true, false},
        {"started without a console", TestConsole::none, false, false, false},
        {"started by a debugger without a console", TestConsole::none, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The console setting lasts for one pass of the loop and is in place when the host starts,
        // so the host starts with it.
        TestConsole parent(c.parentConsole);
        HostProcess host({.underDebugger = c.underDebugger});
        HWND window = host.waitForWindow();
        ASSERT_TRUE(window);
        const Journal &journal = host.journal();
        EXPECT_TRUE(journal.contains(c.hasConsole ? "console yes" : "console no"));
        // The engine is told about a console the host made, before it starts.
        EXPECT_EQ(journal.contains("resync"), c.madeOne);
        if (c.madeOne) {
            // resync must come before the first create line, so the engine learns about the new
            // console before it creates its view.
            EXPECT_LT(journal.indexOf("resync"),
                      journal.indexOf(journal.linesStartingWith("create ")[0]));
        }
        EXPECT_TRUE(closeAndExitsWithZero(host, window));
    }
}
