#include "demo/client_setup.h"

#include "compat/state_store.h"
#include "core/async.h"
#include "core/preferences.h"
#include "core/types.h"

#include <QFile>

namespace tarnel::demo {

namespace {
QStringList presetPreferences()
{
    const QString path = Preferences::defaultPath();
    if (QFile::exists(path))
        return {};
    // Through the client's own store, so the file has the client's format.
    Preferences prefs(path);
    runSync(
        prefs.setString(QStringLiteral("connect_mode"), connectModeText(ConnectMode::systemProxy)));
    return {QStringLiteral("Preferences %1: browsers-only mode").arg(path)};
}

// An administrator needs no consent prompt, so nothing the demo does restarts the client
// elevated behind ./run's back: the update's installer starts at once, and whole-computer
// mode gets as far as the core, which cannot run it here.
QStringList presetStandIns()
{
    const std::filesystem::path dir = compat::stateDir();
    if (std::filesystem::exists(dir / compat::kSettingsFile))
        return {};
    compat::writeSettings({.admin = true, .consent = true}, dir);
    return {QStringLiteral("Stand-ins %1: the user counts as an administrator")
                .arg(QString::fromStdString(dir.string()))};
}
} // namespace

QStringList prepareDemoClient()
{
    return presetPreferences() + presetStandIns();
}

} // namespace tarnel::demo
