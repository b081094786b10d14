/*
 * Implements the engine a host program embeds. Entry points are root-view factories kept in a
 * process-wide table; the empty name falls back to makeRootView when nothing is registered under
 * it. create checks the entry point and the kind of Qt application before constructing. The
 * constructor makes a QApplication only if none exists and defers building the root view to the
 * first turn of the event loop. By then the services the host recorded through registrars and
 * addService appear in the set-up the factory receives.
 */
#include "ui/app/view_engine.h"

#include "ui/app/entry_point.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QTimer>

#include <cstdio>

namespace tarnel {
namespace {

QHash<QByteArray, RootViewFactory> &entryPoints()
{
    // A function-local static is made on first use, so registrations made during other files'
    // static initialisation find the table ready.
    static QHash<QByteArray, RootViewFactory> points;
    return points;
}

RootViewFactory entryPoint(const QByteArray &name)
{
    if (const auto found = entryPoints().constFind(name); found != entryPoints().cend())
        return *found;
    // Only the empty name has a fallback; any other unknown name gives an empty factory, which
    // create reports.
    return name.isEmpty() ? RootViewFactory(makeRootView) : RootViewFactory();
}

struct RegistrarName {
    const char *name;
    HostService service;
};
constexpr RegistrarName kRegistrarNames[] = {
    {TARNEL_SCREEN_GEOMETRY_SERVICE, HostService::screenGeometry},
    {TARNEL_TRAY_ICON_SERVICE, HostService::trayIcon},
    {TARNEL_URL_LAUNCHER_SERVICE, HostService::urlLauncher},
    {TARNEL_WINDOW_MANAGER_SERVICE, HostService::windowManager},
};

// QApplication keeps references to these for its whole life.
int g_argc = 1;
char g_programName[] = "Tarnel";
// argv[argc] is a null pointer, as the C convention for argument vectors expects.
char *g_argv[] = {g_programName, nullptr};

} // namespace

void registerEntryPoint(const QByteArray &name, RootViewFactory factory)
{
    entryPoints().insert(name, std::move(factory));
}

std::unique_ptr<ViewEngine> ViewEngine::create(QSize size, const ViewProject &project)
{
    RootViewFactory factory = entryPoint(project.entrypoint);
    if (!factory) {
        std::fprintf(stderr, "Tarnel: the application has no entry point \"%s\"\n",
                     project.entrypoint.constData());
        return nullptr;
    }
    // A QCoreApplication or QGuiApplication that is already running cannot host widgets, so
    // creation stops; with no application at all, the constructor makes one.
    if (QCoreApplication::instance() &&
        !qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fprintf(stderr, "Tarnel: the process runs Qt without widgets; no view can be made\n");
        return nullptr;
    }
    return std::unique_ptr<ViewEngine>(new ViewEngine(size, project, std::move(factory)));
}

ViewEngine::ViewEngine(QSize size, ViewProject project, RootViewFactory factory)
    : m_ownApplication(
          QCoreApplication::instance() ? nullptr : std::make_unique<QApplication>(g_argc, g_argv)),
      m_project(std::move(project)), m_factory(std::move(factory)),
      m_view(std::make_unique<EmbeddedView>(size))
{
    // The host registers its services right after making the engine and before its event loop
    // runs: the application starts once they are there.
    QTimer::singleShot(0, m_view->widget(), [this] { buildRootView(); });
}

ViewEngine::~ViewEngine() = default;

void ViewEngine::buildRootView()
{
    // A relative assets path is resolved against the executable's folder, while an absolute one is
    // kept as is; with the executable in /a/bin, ../assets becomes /a/assets after cleanPath.
    const QString assets = QDir(QCoreApplication::applicationDirPath())
                               .absoluteFilePath(QDir::fromNativeSeparators(m_project.assetsPath));
    const ViewSetUp setUp{
        m_project.arguments, QDir::cleanPath(assets), m_services,
        [view = m_view.get()] { return view->hostWindow(); },
        [this](TopLevelMessageHandler handler) { addTopLevelMessageHandler(std::move(handler)); }};
    QWidget *root = m_factory(setUp);
    if (!root) {
        std::fprintf(stderr, "Tarnel: the application made no view\n");
        return;
    }
    m_view->setContent(root);
}

void ViewEngine::forceRedraw()
{
    m_view->adoptHostParent();
    m_view->widget()->update();
}

std::optional<intptr_t> ViewEngine::handleTopLevelMessage(const TopLevelMessage &message) const
{
    // Handlers run in the order they were added, and the first non-empty answer wins; the rest are
    // not asked.
    for (const TopLevelMessageHandler &handler : m_messageHandlers)
        if (const std::optional<intptr_t> result = handler(message))
            return result;
    return std::nullopt;
}

void ViewEngine::addTopLevelMessageHandler(TopLevelMessageHandler handler)
{
    m_messageHandlers.append(std::move(handler));
}

void ViewEngine::reloadSystemFonts()
{
    // Qt offers no call for it, but drops its font caches and enumerates the system's fonts
    // again whenever the application's own fonts change: one of ours is added and taken away.
    QDirIterator fonts(QStringLiteral(":/fonts"), QDir::Files);
    if (!fonts.hasNext())
        return;
    // Only the first file under :/fonts is used; with none, or an unreadable one, the font caches
    // stay as they were.
    QFile font(fonts.next());
    if (!font.open(QIODevice::ReadOnly))
        return;
    const int added = QFontDatabase::addApplicationFontFromData(font.readAll());
    // A negative id means Qt rejected the data, so there is nothing to remove.
    if (added >= 0)
        QFontDatabase::removeApplicationFont(added);
}

TarnelRegistrar *ViewEngine::registrar(const QByteArray &name)
{
    for (const RegistrarName &known : kRegistrarNames) {
        if (name != known.name)
            continue;
        // One registrar per service: asking again for the same name returns the pointer made the
        // first time, and it stays at the same address because the vector holds unique_ptrs.
        for (const auto &registrar : m_registrars)
            if (registrar->service == known.service)
                return registrar.get();
        m_registrars.push_back(
            std::make_unique<TarnelRegistrar>(TarnelRegistrar{this, known.service}));
        return m_registrars.back().get();
    }
    return nullptr;
}

void ViewEngine::addService(HostService service)
{
    // Registering a service twice keeps one entry, at the position of its first registration.
    if (!m_services.contains(service))
        m_services.append(service);
}

} // namespace tarnel
