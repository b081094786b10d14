// Tarnel.exe's top-level window: its DPI-scaled frame, the view filling it, the title bar
// following the app theme, and the window messages, each offered to the engine first.
#include "host_harness.h"
#include "test_view_engine.h"

#include <gtest/gtest.h>

using namespace tarnel::test;

namespace {

// The DPI test sets LogPixels under this key, and the title-bar test sets AppsUseLightTheme under
// the key below, each through a UserSetting that lasts one loop pass.
constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

std::string hex(HWND window)
{
    // Formats the handle the way the journal names windows, so lines can be compared as text.
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
    return text;
}

std::string messageLine(UINT message)
{
    char text[32];
    // The line the test engine writes for a message it is offered; WM_SIZE (0x5) gives "message
    // 0x5".
    std::snprintf(text, sizeof text, "message 0x%x", message);
    return text;
}

// A started host with its window, ended at the end of the scope.
struct RunningHost {
    // host is declared before window, so it is built first and waitForWindow can run in the
    // initializer list.
    explicit RunningHost(const HostStart &start = {}) : host(start), window(host.waitForWindow()) {}
    HostProcess host;
    HWND window;
    HWND view() const { return GetWindow(window, GW_CHILD); }
    const Journal &journal() const { return host.journal(); }
    // The line the engine writes for a request, after the request was handled.
    std::string focus() const
    {
        // SendMessageW returns only after the host has handled the request, so one more "focus "
        // line than before means this request was answered; otherwise the result is "no report".
        const size_t before = journal().linesStartingWith("focus ").size();
        SendMessageW(window, kReportFocusMessage, 0, 0);
        const std::vector<std::string> reports = journal().linesStartingWith("focus ");
        return reports.size() > before ? reports.back() : "no report";
    }
};

} // namespace

TEST(HostWindow, OpensHiddenAtTheOriginAndSizeScaledByTheMonitorsDpi)
{
    struct Case {
        DWORD dpi;
        Frame frame;
    };
    // At 96 DPI the origin 10,10 and the size 980 by 720 stay as they are; at 144 DPI each is
    // multiplied by 144 / 96 = 1.5, giving 15,15 and 1470 by 1080.
    for (const Case &c : {Case{96, {10, 10, 980, 720}}, Case{144, {15, 15, 1470, 1080}}}) {
        SCOPED_TRACE(c.dpi);
        UserSetting dpi(kDesktopKey, L"LogPixels", c.dpi);
        RunningHost run;
        ASSERT_TRUE(run.window);
        EXPECT_TRUE(run.journal().contains("dpi " + std::to_string(c.dpi)));
        EXPECT_EQ(windowFrame(run.window), c.frame);
        EXPECT_FALSE(IsWindowVisible(run.window));
        // All WS_OVERLAPPEDWINDOW bits must be set; other style bits are ignored.
        EXPECT_EQ(GetWindowLongW(run.window, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);

        const Frame client = clientFrame(run.window);
        EXPECT_TRUE(run.journal().contains("create " + std::to_string(client.width) + " " +
                                           std::to_string(client.height)));
        ASSERT_TRUE(run.view());
        EXPECT_EQ(GetAncestor(run.view(), GA_PARENT), run.window);
        EXPECT_EQ(childFrame(run.view()), client);
        EXPECT_EQ(run.focus(), "focus view");
    }
}

TEST(HostWindow, ClassHasTheProgramsIconArrowCursorAndNoBackground)
{
    RunningHost run;
    ASSERT_TRUE(run.window);
    // Class fields are read in the host's process: Wine gives other processes no handles.
    SendMessageW(run.window, kReportClassMessage, 0, 0);
    // icon=resource101 is the icon group that the resources test checks in the program file.
    EXPECT_TRUE(
        run.journal().contains("class style=0x3 icon=resource101 cursor=arrow background=0x0"))
        << "CS_VREDRAW | CS_HREDRAW";
    EXPECT_EQ(GetMenu(run.window), nullptr);
}

TEST(HostWindow, TitleBarFollowsTheAppTheme)
{
    struct Case {
        const char *name;
        std::optional<DWORD> appsUseLightTheme;
        std::vector<std::string> attributes; // DWMWA_USE_IMMERSIVE_DARK_MODE and its value
    };
    // AppsUseLightTheme 0 means dark and gives attribute 20 with value 1, and 1 gives value 0;
    // when the value is deleted the host sets no attribute at start.
    const Case cases[] = {
        {"dark", 0, {"20 1"}},
        {"light", 1, {"20 0"}},
        {"unreadable", std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserSetting theme(kPersonalizeKey, L"AppsUseLightTheme", c.appsUseLightTheme);
        RunningHost run;
        ASSERT_TRUE(run.window);
        std::vector<std::string> expected;
        for (const std::string &attribute : c.attributes)
            expected.push_back("dwm " + hex(run.window) + " " + attribute);
        EXPECT_EQ(run.journal().linesStartingWith("dwm "), expected);

        // The user switches to the other mode; Windows tells the window.
        theme.set(c.appsUseLightTheme.value_or(0) == 0 ? 1 : 0);
        SendMessageW(run.window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        expected.push_back("dwm " + hex(run.window) + " 20 " +
                           (c.appsUseLightTheme.value_or(0) == 0 ? "0" : "1"));
        EXPECT_EQ(run.journal().linesStartingWith("dwm "), expected);
    }
}

TEST(HostWindow, EngineSeesEveryMessageFirstAndTheHostHandlesWhatItLeaves)
{
    struct Case {
        const char *name;
        const wchar_t *claimed;
        bool fontsReloaded;
        LRESULT result;
    };
    // TARNEL_TEST_ENGINE_CLAIM lists decimal message numbers for the engine to handle; 29 is
    // WM_FONTCHANGE (0x1D). When the engine claims the message, SendMessageW returns the engine's
    // result and the host does not reload fonts.
    const Case cases[] = {
        {"left to the host", L"", true, 0},
        {"handled by the engine", L"29", false, kHandledResult},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunningHost run({.env = {{L"TARNEL_TEST_ENGINE_CLAIM", c.claimed}}});
        ASSERT_TRUE(run.window);
        EXPECT_EQ(SendMessageW(run.window, WM_FONTCHANGE, 0, 0), c.result);
        const int offered = run.journal().indexOf(messageLine(WM_FONTCHANGE));
        ASSERT_GE(offered, 0);
        const int reloaded = run.journal().indexOf("reload-fonts");
        EXPECT_EQ(reloaded >= 0, c.fontsReloaded);
        if (c.fontsReloaded) {
            // Fonts are reloaded only after the engine has been offered the message.
            EXPECT_GT(reloaded, offered);
        }
    }
}

TEST(HostWindow, CloseHandledByTheEngineKeepsTheWindow)
{
    // Claiming WM_CLOSE by its decimal number means the host must not close the window itself.
    RunningHost run({.env = {{L"TARNEL_TEST_ENGINE_CLAIM", std::to_wstring(WM_CLOSE)}}});
    ASSERT_TRUE(run.window);
    SendMessageW(run.window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(run.journal().contains(messageLine(WM_CLOSE)));
    EXPECT_TRUE(IsWindow(run.window));
    // With a zero timeout an empty result means the host is still running.
    EXPECT_FALSE(run.host.waitForExit(0ms));
}

TEST(HostWindow, ResizingKeepsTheViewFillingTheClientArea)
{
    RunningHost run;
    ASSERT_TRUE(run.window);
    // 700 by 500 is the outer size; the view must match the client area that results.
    SetWindowPos(run.window, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const Frame client = clientFrame(run.window);
    EXPECT_EQ(childFrame(run.view()), client);
    // The engine saw the WM_SIZE before the host moved the view.
    const std::vector<std::string> lines = run.journal().lines();
    const auto resized = std::find(lines.begin(), lines.end(),
                                   "view-size " + std::to_string(client.width) + " " +
                                       std::to_string(client.height));
    ASSERT_NE(resized, lines.end());
    // The search covers only lines before the view-size line, so a WM_SIZE line must come before
    // the view is moved.
    EXPECT_NE(std::find(lines.begin(), resized, messageLine(WM_SIZE)), resized);
}

TEST(HostWindow, MovesToTheRectangleSuggestedWhenTheDpiChanges)
{
    RunningHost run;
    ASSERT_TRUE(run.window);
    // The packed pairs hold the origin 120,60 and the size 1300 by 950, and the test then expects
    // exactly that frame after WM_DPICHANGED.
    SendMessageW(run.window, kSendDpiChangedMessage, MAKEWPARAM(120, 60), MAKELPARAM(1300, 950));
    EXPECT_TRUE(run.journal().contains(messageLine(WM_DPICHANGED)));
    EXPECT_EQ(windowFrame(run.window), (Frame{120, 60, 1300, 950}));
    EXPECT_EQ(childFrame(run.view()), clientFrame(run.window));
}

TEST(HostWindow, ActivationGivesTheViewTheKeyboardFocus)
{
    RunningHost run;
    ASSERT_TRUE(run.window);
    EXPECT_EQ(run.focus(), "focus view");
    // Takes the focus away first, so the view can only get it back through the WM_ACTIVATE below.
    SendMessageW(run.window, kDropFocusMessage, 0, 0);
    ASSERT_EQ(run.focus(), "focus none");
    SendMessageW(run.window, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(run.focus(), "focus view");
}

TEST(HostWindow, ClosingDestroysTheControllerAndEndsTheProgram)
{
    RunningHost run;
    ASSERT_TRUE(run.window);
    PostMessageW(run.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.host.waitForExit(), 0u);
    const std::vector<std::string> lines = run.journal().linesStartingWith("destroy");
    // Exactly one destroy line, so the controller is destroyed once, even though closing goes
    // through more than one step.
    EXPECT_EQ(lines.size(), 1u);
}
