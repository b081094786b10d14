// A foreign X11 host embeds the application through runner/view_engine.h, under Xvfb, in the
// order the Windows host follows: the view becomes the child of the host's window, fills it,
// draws into it, follows its size, and goes with the controller, taking the Qt application the
// engine made with it. The host runs a GLib main loop, as the Windows host runs its message loop:
// Qt's events arrive through it. The host is linked with the application, as Tarnel.exe is with
// the engine's library. Then the application itself in that window: it titles, places and shows
// the host's window through the window manager, and hides it instead of closing.
#include "runner/view_engine.h"
#include "tests/support/app_harness.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_display.h"
#include "ui/app/hosted_app.h"
#include "ui/app/view_engine.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <glib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

constexpr QRgb kSwatch = 0xFF3A6EA5;

// The root view of the test's entry point: one colour, and a note of its end.
class Swatch : public QWidget {
  public:
    explicit Swatch(bool *destroyed) : m_destroyed(destroyed) {}
    ~Swatch() override { *m_destroyed = true; }

  protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(kSwatch)); }

  private:
    bool *m_destroyed;
};

// Runs the host's GLib loop until `condition` holds or `timeout` has passed.
bool runLoopUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(5000);
    }
    return true;
}

struct Geometry {
    int x, y;
    unsigned width, height;
    bool operator==(const Geometry &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Geometry &g)
{
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// The host program's window, on its own X connection, doing what the Windows host's
// Win32Window does: it keeps its content filling it.
class X11Host {
  public:
    // Tarnel.exe keeps its window hidden until the application shows it: `mapped` false.
    X11Host(unsigned width, unsigned height, bool mapped = true) : m_display(XOpenDisplay(nullptr))
    {
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 40, 30, width,
                                       height, 0, 0, 0);
        if (mapped)
            XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    ~X11Host()
    {
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    Window window() const { return m_window; }

    // AttachContent: the child fills the client area.
    void attach(Window content)
    {
        m_content = content;
        XReparentWindow(m_display, content, m_window, 0, 0);
        const Geometry own = geometry(m_window);
        XMoveResizeWindow(m_display, content, 0, 0, own.width, own.height);
        XSync(m_display, False);
    }
    // The window resized, and its content with it, as on WM_SIZE.
    void resize(unsigned width, unsigned height)
    {
        XResizeWindow(m_display, m_window, width, height);
        XMoveResizeWindow(m_display, m_content, 0, 0, width, height);
        XSync(m_display, False);
    }
    std::vector<Window> children() const
    {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        XQueryTree(m_display, m_window, &root, &parent, &list, &count);
        std::vector<Window> result(list, list + count);
        if (list)
            XFree(list);
        return result;
    }
    Geometry geometry(Window window) const
    {
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(m_display, window, &root, &x, &y, &width, &height, &border, &depth);
        return {x, y, width, height};
    }
    bool mapped() const
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, m_window, &attributes);
        return attributes.map_state != IsUnmapped;
    }
    std::string title() const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char *data = nullptr;
        XGetWindowProperty(m_display, m_window, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type,
                           &format, &count, &left, &data);
        std::string text(data ? reinterpret_cast<const char *>(data) : "", count);
        if (data)
            XFree(data);
        return text;
    }
    // The colour shown at (x, y) of the host's window, its children's drawing included.
    QRgb pixel(int x, int y) const
    {
        XImage *image = XGetImage(m_display, m_window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return 0xFF000000u | (value & 0xFFFFFFu);
    }

  private:
    Display *m_display;
    Window m_window = 0;
    Window m_content = 0;
};

class EmbeddedApplication : public testing::Test {
  protected:
    static constexpr unsigned kWidth = 640;
    static constexpr unsigned kHeight = 480;

    void SetUp() override
    {
        ASSERT_EQ(QCoreApplication::instance(), nullptr) << "the engine makes the application";
        registerEntryPoint("x11-host", [this](const ViewSetUp &setUp) {
            m_setUp = setUp;
            m_root = new Swatch(&m_rootDestroyed);
            return m_root.data();
        });
        ASSERT_EQ(tarnel_monitor_dpi(nullptr), 96u);
        m_controller = tarnel_controller_create(kWidth, kHeight, &m_paths);
        ASSERT_TRUE(m_controller);
        TarnelViewEngine *engine = tarnel_controller_engine(m_controller);
        tarnel_screen_geometry_register(
            tarnel_engine_registrar(engine, TARNEL_SCREEN_GEOMETRY_SERVICE));
        tarnel_tray_icon_register(tarnel_engine_registrar(engine, TARNEL_TRAY_ICON_SERVICE));
        tarnel_url_launcher_register(tarnel_engine_registrar(engine, TARNEL_URL_LAUNCHER_SERVICE));
        tarnel_window_manager_register(
            tarnel_engine_registrar(engine, TARNEL_WINDOW_MANAGER_SERVICE));
        m_view =
            static_cast<Window>(tarnel_view_native_window(tarnel_controller_view(m_controller)));
        m_host.attach(m_view);
        tarnel_controller_force_redraw(m_controller);
    }

    void TearDown() override
    {
        if (m_controller)
            tarnel_controller_destroy(m_controller);
    }

    bool rootFillsHost(unsigned width, unsigned height)
    {
        return runLoopUntil([&] {
            return m_root && m_root->size() == QSize(int(width), int(height)) &&
                   m_host.geometry(m_view) == Geometry{0, 0, width, height};
        });
    }

    const char *m_arguments[2] = {"--autostart", "Привет"};
    const TarnelProjectPaths m_paths{
        L"data/app_assets", L"data/icudtl.dat", L"data/app.so", "x11-host", 2, m_arguments};
    X11Host m_host{kWidth, kHeight};
    TarnelViewController *m_controller = nullptr;
    Window m_view = 0;
    std::optional<ViewSetUp> m_setUp;
    QPointer<QWidget> m_root;
    bool m_rootDestroyed = false;
};

TEST_F(EmbeddedApplication, ViewIsTheHostWindowsChildFillsItAndDraws)
{
    ASSERT_TRUE(rootFillsHost(kWidth, kHeight));
    EXPECT_EQ(m_host.children(), std::vector<Window>{m_view});
    EXPECT_EQ(m_setUp->hostWindow(), m_host.window()) << "Qt knows the host's window as parent";
    EXPECT_EQ(m_setUp->arguments, (QStringList{"--autostart", "Привет"}));
    EXPECT_EQ(m_setUp->services.size(), 4);
    EXPECT_TRUE(runLoopUntil([&] { return m_host.pixel(kWidth / 2, kHeight / 2) == kSwatch; }))
        << std::hex << m_host.pixel(kWidth / 2, kHeight / 2);
}

TEST_F(EmbeddedApplication, ResizingTheHostResizesTheView)
{
    ASSERT_TRUE(rootFillsHost(kWidth, kHeight));
    for (const QSize size : {QSize(900, 700), QSize(420, 640)}) {
        m_host.resize(unsigned(size.width()), unsigned(size.height()));
        EXPECT_TRUE(rootFillsHost(unsigned(size.width()), unsigned(size.height())))
            << size.width() << "x" << size.height();
    }
}

TEST_F(EmbeddedApplication, DestroyingTheControllerShutsTheApplicationDown)
{
    ASSERT_TRUE(rootFillsHost(kWidth, kHeight));
    tarnel_controller_destroy(m_controller);
    m_controller = nullptr;
    EXPECT_TRUE(m_rootDestroyed);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_TRUE(m_host.children().empty()) << "the view's window went with it";

    // The host's window is intact and can take a new engine.
    m_controller = tarnel_controller_create(kWidth, kHeight, &m_paths);
    ASSERT_TRUE(m_controller);
    m_view = static_cast<Window>(tarnel_view_native_window(tarnel_controller_view(m_controller)));
    m_host.attach(m_view);
    tarnel_controller_force_redraw(m_controller);
    EXPECT_TRUE(rootFillsHost(kWidth, kHeight));
}

// The application itself in the host's window, put together as the default entry point does,
// with its service, preferences and core on loopback and in temporary folders, and its exit
// recorded.
class HostedApplication : public testing::Test {
  protected:
    void start(const std::vector<const char *> &arguments)
    {
        m_arguments = arguments;
        m_host.emplace(640, 480, false);
        registerEntryPoint("hosted", [this](const ViewSetUp &setUp) {
            m_harness = std::make_unique<test::AppHarness>();
            auto *app = new HostedApp(setUp, m_harness->options(),
                                      [this](int code) { m_exits.push_back(code); });
            // The loopback servers go while the engine's Qt application is still there.
            QObject::connect(app, &QObject::destroyed, [this] { m_harness.reset(); });
            m_app = app;
            return app;
        });
        const TarnelProjectPaths paths{L"data/app_assets", L"data/icudtl.dat", L"data/app.so",
                                       "hosted",           m_arguments.size(), m_arguments.data()};
        m_controller = tarnel_controller_create(640, 480, &paths);
        ASSERT_TRUE(m_controller);
        TarnelViewEngine *engine = tarnel_controller_engine(m_controller);
        tarnel_screen_geometry_register(
            tarnel_engine_registrar(engine, TARNEL_SCREEN_GEOMETRY_SERVICE));
        tarnel_tray_icon_register(tarnel_engine_registrar(engine, TARNEL_TRAY_ICON_SERVICE));
        tarnel_url_launcher_register(tarnel_engine_registrar(engine, TARNEL_URL_LAUNCHER_SERVICE));
        tarnel_window_manager_register(
            tarnel_engine_registrar(engine, TARNEL_WINDOW_MANAGER_SERVICE));
        m_host->attach(
            static_cast<Window>(tarnel_view_native_window(tarnel_controller_view(m_controller))));
        tarnel_controller_force_redraw(m_controller);
        ASSERT_TRUE(runLoopUntil([&] { return m_app && m_app->root(); }));
    }

    void TearDown() override
    {
        if (m_controller)
            tarnel_controller_destroy(m_controller);
    }

    std::optional<X11Host> m_host; // one for each start
    std::vector<const char *> m_arguments;
    TarnelViewController *m_controller = nullptr;
    std::unique_ptr<test::AppHarness> m_harness;
    QPointer<HostedApp> m_app;
    std::vector<int> m_exits;
};

TEST_F(HostedApplication, TitlesCentresAndShowsTheHostsWindowUnlessStartedAtLogon)
{
    struct Case {
        std::vector<const char *> arguments;
        bool shown;
    };
    for (const Case &c : {Case{{}, true}, Case{{"--autostart"}, false}}) {
        SCOPED_TRACE(c.shown ? "plain start" : "--autostart");
        start(c.arguments);
        EXPECT_TRUE(runLoopUntil([&] { return m_host->title() == "Tarnel"; })) << m_host->title();
        // 980 × 720 in the middle of the 1280 × 1024 screen under the pointer.
        const Geometry centred{150, 152, 980, 720};
        EXPECT_TRUE(runLoopUntil([&] { return m_host->geometry(m_host->window()) == centred; }))
            << m_host->geometry(m_host->window());
        // The manager asks the X server, after everything the application sent before.
        EXPECT_EQ(m_app->windows().isVisible(), c.shown);
        EXPECT_EQ(m_host->mapped(), c.shown);
        EXPECT_TRUE(m_app->windows().preventsClose());
        tarnel_controller_destroy(m_controller);
        m_controller = nullptr;
        EXPECT_FALSE(m_app);
    }
}

TEST_F(HostedApplication, CloseHidesTheHostsWindowAndTheTrayBringsItBack)
{
    start({});
    ASSERT_TRUE(runLoopUntil([&] { return m_host->mapped(); }));
    m_app->windows().requestClose();
    EXPECT_TRUE(runLoopUntil([&] { return !m_host->mapped(); })) << "the close box hides";
    EXPECT_TRUE(m_exits.empty()) << "and the program goes on";
    ASSERT_TRUE(m_app);

    emit m_app->tray().leftPressed();
    EXPECT_TRUE(runLoopUntil([&] { return m_host->mapped(); }));
}

} // namespace
} // namespace tarnel

int main(int argc, char **argv)
{
    tarnel::test::applyTestEnvironment();
    testing::InitGoogleTest(&argc, argv);
    tarnel::test::XvfbDisplay display;
    if (display.name().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return RUN_ALL_TESTS();
}
