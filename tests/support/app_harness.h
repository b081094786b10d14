// Surroundings for end-to-end tests of AppState: the stand-ins' state, the build's stand-in
// core, a subscription service, a 204 endpoint and an update mirror on 127.0.0.1, private
// preferences, and short timings.
#pragma once

#include "core/app_state.h"
#include "loopback/fixture_server.h"
#include "loopback/manifest_signer.h"
#include "loopback/v2ray_node.h"
#include "tests/support/compat_state.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <ostream>

namespace tarnel::test {

// A node without any server: never measured, and it carries nothing.
Json blackholeNode(const QString &remark);
// `config` under another remark.
Json renamed(Json config, const QString &remark);

class AppHarness {
  public:
    static inline const QString kToken = QStringLiteral("e2eTok3n_secret");

    AppHarness();

    CompatState compat;
    QTemporaryDir dir;
    loopback::FixtureServer service; // the subscription service and its account API
    loopback::FixtureServer probe;   // answers 204 on /generate_204
    loopback::FixtureServer updates; // the update mirror
    loopback::ManifestSigner signer;
    AppTimings timings; // short; tests change what they exercise

    // The service answers the token's subscription with these nodes (a JSON array).
    void serveNodes(const Json &nodes, QByteArray userinfo = {});
    QString prefsPath() const { return dir.filePath(QStringLiteral("prefs/preferences.json")); }
    // What is on disk now.
    Preferences storedPrefs() const { return Preferences(prefsPath()); }
    // Writes preferences before the AppState is made.
    void presetPrefs(const std::function<void(Preferences &)> &edit) const;

    AppStateOptions options() const;
    std::unique_ptr<AppState> make(QStringList args = {}) const;

    // A signed-in user (browsers-only mode unless `proxyMode` is false) whose subscription
    // holds `nodes`: init done and the first refresh applied.
    std::unique_ptr<AppState> signedIn(const Json &nodes, bool proxyMode = true);

    // Exit codes the engine asked the application to end with.
    std::shared_ptr<QList<int>> exits = std::make_shared<QList<int>>();
};

// The log's client lines without their time stamps.
QStringList notes(const AppState &state);
// The lines written since `from`.
QStringList notesFrom(const AppState &state, int from);

// Every link state and active node the observers saw, with the time each was first seen.
class Watcher {
  public:
    struct Seen {
        LinkState link;
        QString node; // the active node's title, empty for none
        qint64 atMs;
    };
    explicit Watcher(AppState &state);
    ~Watcher() { QObject::disconnect(m_connection); }
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;
    QList<Seen> seen;
    QList<LinkState> links() const;
    // Milliseconds each active node stayed active, in order.
    QList<std::pair<QString, qint64>> nodeSpans() const;

  private:
    QElapsedTimer m_clock;
    QMetaObject::Connection m_connection;
};

// A task started without waiting for it; `done` says when it has ended.
class Started {
  public:
    explicit Started(QCoro::Task<> task);
    bool done() const { return *m_done; }

  private:
    std::shared_ptr<bool> m_done = std::make_shared<bool>(false);
};

} // namespace tarnel::test

inline std::ostream &operator<<(std::ostream &os, tarnel::LinkState s)
{
    static const char *names[] = {"off", "connecting", "on", "failed"};
    return os << names[int(s)];
}
