/*
 * Builds the end-to-end surroundings for AppState. The constructor routes the 204 probe and
 * shortens the timings; options() turns the harness's temporary folder, loopback servers, signer
 * and timings into AppStateOptions; and make() builds an AppState from them. signedIn() chains
 * serveNodes, presetPrefs and make, so the served subscription and the stored token are in place
 * before the AppState reads them. notes and notesFrom strip time stamps from the engine's log,
 * Watcher keeps the distinct link and node changes seen through AppState::changed, and Started
 * runs a task detached while a shared flag records when it ends.
 */
#include "tests/support/app_harness.h"

#include <QDir>
#include <QRegularExpression>
#include <QUuid>
#include <gtest/gtest.h>

namespace tarnel::test {

using loopback::FixtureResponse;

// The only outbound uses the blackhole protocol and names no server address, so traffic sent
// through this node is dropped.
Json blackholeNode(const QString &remark)
{
    return {{"remarks", remark.toStdString()},
            {"outbounds",
             {{{"tag", "proxy"}, {"protocol", "blackhole"}, {"settings", Json::object()}}}}};
}

// Takes the config by value, so the caller's copy keeps its old remark.
Json renamed(Json config, const QString &remark)
{
    config["remarks"] = remark.toStdString();
    return config;
}

AppHarness::AppHarness()
{
    probe.route("/generate_204", FixtureResponse::text(204, {}));
    timings.pingWait = 1500ms;
    timings.budgetChosen = 1500ms;
    timings.budgetAuto = 2500ms;
    timings.budgetSilent = 700ms;
    timings.firstProbeDelay = 100ms;
    timings.probePause = 150ms;
    timings.watchdogPeriod = 60s;
    timings.watchdogProbeSpacing = 150ms;
    timings.reconnectPause = 100ms;
    timings.firstUpdateCheck = 60s;
}

void AppHarness::serveNodes(const Json &nodes, QByteArray userinfo)
{
    FixtureResponse response = FixtureResponse::text(200, QByteArray::fromStdString(nodes.dump()));
    if (!userinfo.isEmpty())
        response.headers.append({"subscription-userinfo", userinfo});
    // The route is /api/sub/ followed by kToken, the same token that signedIn stores as sub_token,
    // so only that token reaches these nodes. The subscription-userinfo header is added only when
    // userinfo is non-empty.
    service.route("/api/sub/" + kToken.toUtf8(), response);
}

void AppHarness::presetPrefs(const std::function<void(Preferences &)> &edit) const
{
    // Creates the prefs folder first; the edits go through a Preferences on the same file that the
    // AppState reads later.
    QDir().mkpath(QFileInfo(prefsPath()).absolutePath());
    Preferences prefs(prefsPath());
    edit(prefs);
}

AppStateOptions AppHarness::options() const
{
    // Each call creates the run and prefs folders, so make() works without presetPrefs having run.
    QDir().mkpath(dir.filePath(QStringLiteral("run")));
    QDir().mkpath(QFileInfo(prefsPath()).absolutePath());
    AppStateOptions o;
    o.preferencesPath = prefsPath();
    // All four subscription bases point at the one loopback service.
    o.subscriptionBases = QStringList(4, service.baseUrl());
    o.subscriptionTimings.subscriptionExchange = 3s;
    o.subscriptionTimings.accountExchange = 3s;
    o.engine.engineDir =
        QDir(qEnvironmentVariable("TARNEL_BUILD_DIR")).filePath(QStringLiteral("engine"));
    o.engine.runFileDir = dir.filePath(QStringLiteral("run"));
    o.engine.logBase = [base = dir.filePath(QStringLiteral("log"))] {
        return std::optional<QString>(base);
    };
    o.engine.probeUrls = {probe.baseUrl() + QStringLiteral("/generate_204")};
    // The lambda holds its own copy of the shared list, so the codes it appends land in the list
    // the test reads through exits.
    o.engine.exitApplication = [exits = exits](int code) { exits->append(code); };
    o.engine.timings.probeOpen = 2s;
    o.engine.timings.probeResponse = 2s;
    o.updater.publicKey = signer.publicKey();
    o.updater.bases = {updates.baseUrl()};
    o.updater.appVersion = QStringLiteral("0.3.7");
    o.updater.downloadDir = dir.filePath(QStringLiteral("update"));
    o.updater.timings.connect = 2s;
    o.updater.timings.open = 2s;
    o.updater.timings.head = 2s;
    o.updater.timings.body = 2s;
    o.updater.timings.downloadConnect = 2s;
    o.updater.timings.stall = 2s;
    o.timings = timings;
    return o;
}

std::unique_ptr<AppState> AppHarness::make(QStringList args) const
{
    return std::make_unique<AppState>(std::move(args), options());
}

std::unique_ptr<AppState> AppHarness::signedIn(const Json &nodes, bool proxyMode)
{
    serveNodes(nodes);
    presetPrefs([&](Preferences &p) {
        runSync(p.setProtected(QStringLiteral("sub_token"), kToken));
        if (proxyMode)
            runSync(p.setString(QStringLiteral("connect_mode"), QStringLiteral("proxy")));
    });
    auto state = make();
    runSync(state->init());
    // Waits up to 30 s for the node count to equal the served array's length and for refreshing to
    // clear. A timeout fails the expectation, but the state is still returned.
    EXPECT_TRUE(waitUntil(
        [&] { return state->nodes.size() == qsizetype(nodes.size()) && !state->refreshing; }, 30s));
    return state;
}

QStringList notes(const AppState &state)
{
    return notesFrom(state, 0);
}

QStringList notesFrom(const AppState &state, int from)
{
    // A line counts as a client line when it starts with "HH:MM:SS "; mid(9) drops those nine
    // characters, so "12:03:45 connected" gives "connected". Lines without a stamp are skipped.
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
    QStringList out;
    const QStringList &lines = state.engine.logLines();
    for (int i = from; i < lines.size(); ++i)
        if (stamp.match(lines[i]).hasMatch())
            out << lines[i].mid(9);
    return out;
}

Watcher::Watcher(AppState &state)
{
    m_clock.start();
    // Appends only when the link state or the active node's title differs from the last entry, so
    // a changed signal with nothing new adds nothing. atMs counts from the Watcher's construction.
    m_connection = QObject::connect(&state, &AppState::changed, [this, s = &state] {
        const QString node = s->activeNode ? s->activeNode->title : QString();
        if (seen.isEmpty() || seen.last().link != s->link || seen.last().node != node)
            seen.append({s->link, node, m_clock.elapsed()});
    });
}

QList<LinkState> Watcher::links() const
{
    QList<LinkState> out;
    // Collapses runs of the same link state: entries with links off, connecting, connecting, on
    // give off, connecting, on.
    for (const Seen &s : seen)
        if (out.isEmpty() || out.last() != s.link)
            out << s.link;
    return out;
}

QList<std::pair<QString, qint64>> Watcher::nodeSpans() const
{
    QList<std::pair<QString, qint64>> out;
    // A span runs from the last entry before the node changes, not from the node's first entry.
    // For A at 0, A at 50, B at 200 the result is ("A", 150). The final node gets no span, and
    // gaps with an empty node are not reported.
    for (int i = 0; i + 1 < seen.size(); ++i)
        if (!seen[i].node.isEmpty() && seen[i + 1].node != seen[i].node)
            out.append({seen[i].node, seen[i + 1].atMs - seen[i].atMs});
    return out;
}

namespace {
QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    try {
        // done is set whether the task finishes or throws, and the exception is rethrown to
        // whatever detach does with it.
        co_await std::move(task);
    } catch (...) {
        *done = true;
        throw;
    }
    *done = true;
}
} // namespace

Started::Started(QCoro::Task<> task)
{
    // markDone holds its own copy of the shared flag, so the flag stays valid for the task even
    // after this Started is destroyed.
    detach(markDone(std::move(task), m_done), QStringLiteral("test task"));
}

} // namespace tarnel::test
