// The host's window class and UTF-8 conversion, run in the test's own process (with the test
// view engine beside it, which answers the DPI query).
#include "utils.h"
#include "win32_window.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A Win32Window that counts its closing steps.
class CountingWindow : public tarnel::Win32Window {
  public:
    int closings = 0;

  protected:
    void OnClosing() override
    {
        ++closings;
        Win32Window::OnClosing();
    }
};

// Asks the executable's own module instance, where the window object registers its class; the
// lookup fails once the class is unregistered, which is how the tests follow how long the
// registration lasts.
bool classRegistered(const std::wstring &name)
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return GetClassInfoExW(GetModuleHandleW(nullptr), name.c_str(), &info) != FALSE;
}

std::wstring className(HWND window)
{
    // GetClassNameW writes at most 64 characters including the terminator, so a longer class name
    // would come back cut.
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Removes every message queued for the calling thread and reports whether any was WM_QUIT, so a
// quit left over from an earlier step is never mistaken for the one a test expects.
bool takeQuitMessage()
{
    MSG message;
    bool quit = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        quit = quit || message.message == WM_QUIT;
    return quit;
}

constexpr tarnel::Win32Window::Point kOrigin{20, 20};
constexpr tarnel::Win32Window::Size kSize{300, 200};

} // namespace

// The class stays registered while any window object lives, even with no window open, and goes
// only when the last object is destroyed; a fresh object then registers it again under the same
// name.
TEST(Win32Window, ClassStaysRegisteredWhileAnyWindowObjectLives)
{
    auto first = std::make_unique<CountingWindow>();
    auto second = std::make_unique<CountingWindow>();
    ASSERT_TRUE(first->Open(L"first", kOrigin, kSize));
    const std::wstring name = className(first->WindowHandle());
    ASSERT_TRUE(classRegistered(name));
    ASSERT_TRUE(second->Open(L"second", kOrigin, kSize));

    first->Close();
    second->Close();
    EXPECT_TRUE(classRegistered(name)) << "both objects still live";
    first.reset();
    EXPECT_TRUE(classRegistered(name)) << "one object still lives";
    second.reset();
    EXPECT_FALSE(classRegistered(name));

    CountingWindow again;
    EXPECT_TRUE(again.Open(L"again", kOrigin, kSize)) << "registered anew";
    EXPECT_TRUE(classRegistered(name));
}

TEST(Win32Window, DestroyedWindowEndsTheMessageLoopOnlyWhenAsked)
{
    for (bool quitWhenClosed : {false, true}) {
        SCOPED_TRACE(quitWhenClosed);
        CountingWindow window;
        ASSERT_TRUE(window.Open(L"window", kOrigin, kSize));
        // Clears anything the opening posted, so the check at the end sees only what the
        // destruction posts.
        takeQuitMessage();
        window.SetQuitWhenClosed(quitWhenClosed);
        DestroyWindow(window.WindowHandle());
        EXPECT_EQ(window.WindowHandle(), nullptr);
        EXPECT_EQ(window.closings, 2) << "the opening step's Close, and the one of WM_DESTROY";
        EXPECT_EQ(takeQuitMessage(), quitWhenClosed);
    }
}

TEST(Win32Window, OpeningAgainClosesTheEarlierWindow)
{
    CountingWindow window;
    ASSERT_TRUE(window.Open(L"window", kOrigin, kSize));
    HWND earlier = window.WindowHandle();
    const int closingsBefore = window.closings;
    // Opening on the same object again must destroy the first handle and give a new one, running
    // the closing step on the way.
    ASSERT_TRUE(window.Open(L"window", kOrigin, kSize));
    EXPECT_FALSE(IsWindow(earlier));
    EXPECT_TRUE(IsWindow(window.WindowHandle()));
    EXPECT_GT(window.closings, closingsBefore);
}

TEST(Win32Window, ContentFillsTheClientAreaAndFollowsItsSize)
{
    CountingWindow window;
    ASSERT_TRUE(window.Open(L"window", kOrigin, kSize));
    // Made as a 10 by 10 message-only child, so only AttachContent can give it the host window as
    // parent and the client size.
    HWND content = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                   HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    window.AttachContent(content);
    auto contentSize = [&] {
        RECT r{};
        GetClientRect(content, &r);
        return std::pair{r.right, r.bottom};
    };
    const RECT client = window.ClientArea();
    EXPECT_EQ(GetAncestor(content, GA_PARENT), window.WindowHandle());
    EXPECT_EQ(contentSize(), std::pair(client.right, client.bottom));
    EXPECT_EQ(GetFocus(), content);

    // 640 by 480 is the outer size; the content must follow the new client area, which is smaller
    // by the frame.
    SetWindowPos(window.WindowHandle(), nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
    const RECT resized = window.ClientArea();
    EXPECT_EQ(contentSize(), std::pair(resized.right, resized.bottom));
}

TEST(ToUtf8, ConvertsValidUtf16AndGivesTheEmptyTextOtherwise)
{
    struct Case {
        const wchar_t *text;
        std::string utf8;
    };
    // Null and empty both give the empty text, and the non-ASCII rows pair text with its expected
    // UTF-8 bytes, one of them a code point above U+FFFF that takes a surrogate pair in UTF-16.
    // The last three rows hold a lone high surrogate, a lone low surrogate between two letters,
    // and two high surrogates in a row; none of them is valid UTF-16, so each must give the empty
    // text rather than part of a conversion.
    const Case cases[] = {
        {nullptr, ""},
        {L"", ""},
        {L"--autostart", "--autostart"},
        {L"Привет", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {L"\U0001F30D", "\xF0\x9F\x8C\x8D"},
        {L"\xD800", ""},
        {L"a\xDC00z", ""},
        {L"\xD83D\xD83D", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(tarnel::ToUtf8(c.text), c.utf8);
    }
}
