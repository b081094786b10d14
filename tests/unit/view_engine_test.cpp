// The application's side of the host interface (runner/view_engine.h) inside a running Qt
// application (offscreen): entry points and the root view, registrars and services, the window
// messages and the fonts.
#include "core/async.h"
#include "runner/view_engine.h"
#include "ui/app/view_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <gtest/gtest.h>

#include <vector>

namespace tarnel {
namespace {

// A host's project for the entry point `entrypoint`.
struct Project {
    // Members are built in declaration order, so arguments exists before paths reads its size and
    // data pointer. Paths then points into this vector, which must not grow or move while the
    // paths are in use.
    std::vector<const char *> arguments;
    TarnelProjectPaths paths;
    Project(const char *entrypoint, std::vector<const char *> args)
        : arguments(std::move(args)), paths{L"data/app_assets", L"data/icudtl.dat",
                                            L"data/app.so",     entrypoint,
                                            arguments.size(),   arguments.data()}
    {
    }
};

// Registers the four services in the same order that the first test expects to find them in
// seen->services. Each one is registered through the registrar fetched for its own service name.
void registerServicesAsTheHostDoes(TarnelViewController *controller)
{
    TarnelViewEngine *engine = tarnel_controller_engine(controller);
    tarnel_screen_geometry_register(
        tarnel_engine_registrar(engine, TARNEL_SCREEN_GEOMETRY_SERVICE));
    tarnel_tray_icon_register(tarnel_engine_registrar(engine, TARNEL_TRAY_ICON_SERVICE));
    tarnel_url_launcher_register(tarnel_engine_registrar(engine, TARNEL_URL_LAUNCHER_SERVICE));
    tarnel_window_manager_register(tarnel_engine_registrar(engine, TARNEL_WINDOW_MANAGER_SERVICE));
}

TEST(ViewEngine, BuildsTheRootViewOnceTheHostsLoopRunsWithTheServicesAndArguments)
{
    // Seen stays empty until the entry point runs. The QPointer turns null when the widget is
    // deleted, which is how the test sees that destroying the controller removes the root view.
    std::optional<ViewSetUp> seen;
    QPointer<QWidget> root;
    registerEntryPoint("unit", [&](const ViewSetUp &setUp) {
        seen = setUp;
        root = new QWidget;
        return root.data();
    });
    // The non-ASCII argument checks that text outside ASCII arrives unchanged in the setup's
    // QStringList.
    Project project("unit", {"--connect", "Привет, мир"});
    TarnelViewController *controller = tarnel_controller_create(320, 240, &project.paths);
    ASSERT_TRUE(controller);
    ASSERT_TRUE(tarnel_controller_engine(controller));
    ASSERT_TRUE(tarnel_controller_view(controller));
    registerServicesAsTheHostDoes(controller);
    // Neither creating the controller nor registering the services runs the entry point. It runs
    // only after control returns to the event loop.
    EXPECT_FALSE(seen) << "the application starts from the host's event loop";

    // All four services are already registered when the entry point runs, so the setup lists every
    // one of them.
    ASSERT_TRUE(waitUntil([&] { return root != nullptr; }));
    EXPECT_EQ(seen->arguments, (QStringList{"--connect", "Привет, мир"}));
    EXPECT_EQ(seen->services,
              (QList<HostService>{HostService::screenGeometry, HostService::trayIcon,
                                  HostService::urlLauncher, HostService::windowManager}));
    // The relative assets path from the project is resolved against the application's directory.
    EXPECT_EQ(seen->assetsFolder.toStdString(),
              (QCoreApplication::applicationDirPath() + "/data/app_assets").toStdString());

    tarnel_controller_destroy(controller);
    // Destroying the controller deletes the root widget, but the QGuiApplication survives.
    EXPECT_TRUE(root.isNull());
    EXPECT_TRUE(qApp) << "the engine leaves an application it did not make";
}

TEST(ViewEngine, UnknownEntryPointGivesNoController)
{
    Project project("no such entry point", {});
    // No controller is returned when the entry point's name was never registered.
    EXPECT_EQ(tarnel_controller_create(320, 240, &project.paths), nullptr);
}

TEST(ViewEngine, RegistrarsBelongToTheirServiceNames)
{
    registerEntryPoint("unit", [](const ViewSetUp &) { return new QWidget; });
    Project project("unit", {});
    TarnelViewController *controller = tarnel_controller_create(320, 240, &project.paths);
    ASSERT_TRUE(controller);
    TarnelViewEngine *engine = tarnel_controller_engine(controller);
    // An unknown service name gets no registrar. Asking twice for one name returns the same
    // pointer, and a different name returns a different registrar.
    EXPECT_EQ(tarnel_engine_registrar(engine, "tarnel.unknown"), nullptr);
    TarnelRegistrar *tray = tarnel_engine_registrar(engine, TARNEL_TRAY_ICON_SERVICE);
    EXPECT_EQ(tarnel_engine_registrar(engine, TARNEL_TRAY_ICON_SERVICE), tray);
    EXPECT_NE(tarnel_engine_registrar(engine, TARNEL_WINDOW_MANAGER_SERVICE), tray);

    // A registration with another service's registrar registers nothing.
    tarnel_window_manager_register(tray);
    tarnel_tray_icon_register(tray);
    // Only the tray registration counted: the window-manager call made with the tray registrar
    // added nothing.
    EXPECT_EQ(tray->engine->services(), QList<HostService>{HostService::trayIcon});
    tarnel_controller_destroy(controller);
}

TEST(ViewEngine, OffersWindowMessagesToTheHandlersInOrderUntilOneAnswers)
{
    registerEntryPoint("unit", [](const ViewSetUp &) { return new QWidget; });
    Project project("unit", {});
    TarnelViewController *controller = tarnel_controller_create(320, 240, &project.paths);
    ASSERT_TRUE(controller);
    ViewEngine *engine =
        tarnel_engine_registrar(tarnel_controller_engine(controller), TARNEL_WINDOW_MANAGER_SERVICE)
            ->engine;
    std::vector<TopLevelMessage> seenByFirst;
    // The first handler records every message and answers only 0x0010, with 7. The second answers
    // 0x0010 and 0x001D with 9, but it never gets 0x0010 because the first handler answers that
    // one. 0x0005 gets no answer from either handler.
    engine->addTopLevelMessageHandler([&](const TopLevelMessage &m) -> std::optional<intptr_t> {
        seenByFirst.push_back(m);
        return m.message == 0x0010 ? std::optional<intptr_t>(7) : std::nullopt;
    });
    engine->addTopLevelMessageHandler([](const TopLevelMessage &m) -> std::optional<intptr_t> {
        return m.message == 0x0010 || m.message == 0x001D ? std::optional<intptr_t>(9)
                                                          : std::nullopt;
    });

    struct Case {
        unsigned message;
        bool handled;
        intptr_t result;
    };
    for (const Case &c : {Case{0x0010, true, 7}, Case{0x001D, true, 9}, Case{0x0005, false, -1}}) {
        SCOPED_TRACE(c.message);
        // The -1 sentinel shows that result stays untouched when no handler answers, as in the
        // 0x0005 case.
        intptr_t result = -1;
        EXPECT_EQ(tarnel_controller_handle_top_level_message(controller, 0x4242, c.message, 3, -4,
                                                             &result),
                  c.handled);
        EXPECT_EQ(result, c.result);
        ASSERT_FALSE(seenByFirst.empty());
        // The window, wparam and lparam reach the handlers unchanged.
        EXPECT_EQ(seenByFirst.back().window, 0x4242u);
        EXPECT_EQ(seenByFirst.back().wparam, 3u);
        EXPECT_EQ(seenByFirst.back().lparam, -4);
    }
    EXPECT_EQ(seenByFirst.size(), 3u) << "the first handler sees every message";
    tarnel_controller_destroy(controller);
}

TEST(ViewEngine, ReloadingTheSystemFontsRebuildsQtsFontDatabase)
{
    registerEntryPoint("unit", [](const ViewSetUp &) { return new QWidget; });
    Project project("unit", {});
    TarnelViewController *controller = tarnel_controller_create(320, 240, &project.paths);
    ASSERT_TRUE(controller);
    int changes = 0;
    // The lambda captures the local counter by reference, and qGuiApp outlives this test. The
    // connection is therefore dropped right after the reload, before the counter goes out of
    // scope.
    const QMetaObject::Connection counting =
        QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, [&] { ++changes; });
    tarnel_engine_reload_system_fonts(tarnel_controller_engine(controller));
    QObject::disconnect(counting);
    // At least one change is required, since a reload may emit the signal more than once.
    EXPECT_GE(changes, 1);
    tarnel_controller_destroy(controller);
}

} // namespace
} // namespace tarnel
