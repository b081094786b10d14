// The application as the host program's view engine (runner/view_engine.h), realised with Qt:
// the engine makes the QApplication when the host has none, builds the root view on the first
// turn of the host's event loop (after the host registered its services), draws it into a
// native child window that the host embeds, and sees the host's window messages first.
#pragma once

#include "runner/view_engine.h"
#include "ui/app/embedded_view.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QApplication;

namespace tarnel {

// The native services a host registers, in the order it registers them.
enum class HostService { screenGeometry, trayIcon, urlLauncher, windowManager };

// A host's window message; `result` is what the window procedure returns when handled.
struct TopLevelMessage {
    WId window;
    unsigned message;
    uintptr_t wparam;
    intptr_t lparam;
};
using TopLevelMessageHandler = std::function<std::optional<intptr_t>(const TopLevelMessage &)>;

// What the root view is built with.
struct ViewSetUp {
    QStringList arguments;           // the host's command-line arguments, without the program path
    QString assetsFolder;            // absolute
    QList<HostService> services;     // registered by the host, in its order
    std::function<WId()> hostWindow; // the host's window holding the view, once it does
    // Adds a handler of the host's window messages (ViewEngine::addTopLevelMessageHandler).
    std::function<void(TopLevelMessageHandler)> addMessageHandler;
};

// Builds the root view; the engine owns what it returns. Null when the application cannot start.
using RootViewFactory = std::function<QWidget *(const ViewSetUp &)>;

// Makes `factory` the root view of the entry point `name`; "" is the default entry point, the
// one a host asks for unless told otherwise (see entry_point.cpp).
void registerEntryPoint(const QByteArray &name, RootViewFactory factory);

// What the engine is started with: runner/view_engine.h's TarnelProjectPaths in Qt's terms.
struct ViewProject {
    QString assetsPath; // relative paths are resolved against the executable's folder
    QByteArray entrypoint;
    QStringList arguments;
};

class ViewEngine {
  public:
    // Null, after a line on standard error, when the entry point is unknown or the process has
    // a Qt application that is not a QApplication.
    static std::unique_ptr<ViewEngine> create(QSize size, const ViewProject &project);
    ~ViewEngine();
    ViewEngine(const ViewEngine &) = delete;
    ViewEngine &operator=(const ViewEngine &) = delete;

    EmbeddedView &view() { return *m_view; }
    // The view adopts the window the host put it in, and draws a frame soon.
    void forceRedraw();
    // Offers the message to the handlers the services added, in their order; the first answer
    // is the engine's.
    std::optional<intptr_t> handleTopLevelMessage(const TopLevelMessage &message) const;
    void addTopLevelMessageHandler(TopLevelMessageHandler handler);
    // Makes Qt enumerate the system's fonts anew.
    void reloadSystemFonts();
    // The registrar for a registrar name of runner/view_engine.h; null for an unknown name.
    TarnelRegistrar *registrar(const QByteArray &name);
    void addService(HostService service);
    const QList<HostService> &services() const { return m_services; }

  private:
    ViewEngine(QSize size, ViewProject project, RootViewFactory factory);
    void buildRootView();

    std::unique_ptr<QApplication> m_ownApplication; // made by the engine, gone with it
    ViewProject m_project;
    RootViewFactory m_factory;
    std::unique_ptr<EmbeddedView> m_view;
    QList<HostService> m_services;
    QList<TopLevelMessageHandler> m_messageHandlers;
    std::vector<std::unique_ptr<TarnelRegistrar>> m_registrars;
};

} // namespace tarnel

// A registrar ties a native service's registration to the engine that asked for it.
struct TarnelRegistrar {
    tarnel::ViewEngine *engine;
    tarnel::HostService service;
};
