// Process start to the first painted frame of the window, the program's against a bare Qt
// window of the same size in the same run, and the resident memory of the idle window.
// A timed driver: prints medians and the ratio; asserts nothing.
//
// Each figure comes from a fresh child process of this program: the parent passes its
// monotonic clock at the moment it starts the child, and the child reports, on the same
// clock, when its first frame has been painted and flushed.
#include "core/app_state.h"
#include "core/platform_setup.h"
#include "ui/app/app_window.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Reports once the first paint of `window` has been flushed, then, after `idleMs`, the
// resident memory; then quits.
class FirstFrame : public QObject {
  public:
    FirstFrame(QWidget *window, qint64 spawnedNs, int idleMs)
        : m_window(window), m_spawned(spawnedNs), m_idleMs(idleMs)
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (!m_seen && e->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == m_window) {
            m_seen = true;
            // Queued behind the paint pass and its flush to the window system.
            QTimer::singleShot(0, this, [this] {
                std::printf("frame_ms %.2f\n", double(monotonicNs() - m_spawned) / 1e6);
                QTimer::singleShot(m_idleMs, this, [] {
                    std::printf("rss_kb %lld\n", residentKb());
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            });
        }
        return false;
    }

  private:
    QWidget *m_window;
    qint64 m_spawned;
    int m_idleMs;
    bool m_seen = false;
};

int child(int argc, char **argv, bool bare, qint64 spawned)
{
    tarnel::preparePlatform();
    QApplication app(argc, argv);
    if (bare) {
        QWidget window;
        window.resize(980, 720);
        window.show();
        FirstFrame frame(&window, spawned, 2000);
        return QApplication::exec();
    }
    // As the program starts, without the tray icon's platform noise mattering.
    tarnel::V::theme().apply(app);
    tarnel::AppWindow window(false);
    tarnel::AppState state({});
    window.attach(state, [](int) {});
    FirstFrame frame(&window.window, spawned, 2000);
    tarnel::detach(state.init(), QStringLiteral("start-up"));
    return QApplication::exec();
}

struct Figures {
    std::vector<double> frameMs;
    std::vector<double> rssKb;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool runChild(const QString &self, const QString &mode, const QProcessEnvironment &env,
              Figures &into)
{
    QProcess p;
    p.setProcessEnvironment(env);
    const qint64 spawned = monotonicNs();
    p.start(self, {QStringLiteral("--child"), mode, QString::number(spawned)});
    if (!p.waitForFinished(60000))
        return false;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("frame_ms "))
            into.frameMs.push_back(line.mid(9).toDouble());
        else if (line.startsWith("rss_kb "))
            into.rssKb.push_back(line.mid(7).toDouble());
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--child")
        return child(argc, argv, QByteArray(argv[2]) == "bare", QByteArray(argv[3]).toLongLong());

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A profile of its own, so a run never reads or writes the user's.
    for (const char *name : {"XDG_CONFIG_HOME", "LOCALAPPDATA", "TARNEL_COMPAT_STATE"})
        env.insert(QString::fromLatin1(name), dir.filePath(QString::fromLatin1(name)));
    const QString runtime = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

    // A real X server when one can be started here, else the offscreen platform.
    std::unique_ptr<QProcess> xvfb;
    QString platform = QStringLiteral("offscreen");
    if (!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        xvfb = std::make_unique<QProcess>();
        xvfb->start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (xvfb->waitForStarted(5000) && xvfb->waitForReadyRead(10000)) {
            env.insert(QStringLiteral("DISPLAY"),
                       QStringLiteral(":") + QString::fromLatin1(xvfb->readLine().trimmed()));
            platform = QStringLiteral("xcb");
        }
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);

    constexpr int kRuns = 9;
    const QString self = QCoreApplication::applicationFilePath();
    Figures tarnelRuns;
    Figures bareRuns;
    std::vector<double> ratios;
    for (int i = 0; i < kRuns + 1; ++i) { // the first pair warms the caches and is not counted
        Figures t;
        Figures b;
        if (!runChild(self, QStringLiteral("tarnel"), env, t) ||
            !runChild(self, QStringLiteral("bare"), env, b) || t.frameMs.empty() ||
            b.frameMs.empty()) {
            std::fprintf(stderr, "a child run failed\n");
            return 1;
        }
        if (i == 0)
            continue;
        tarnelRuns.frameMs.push_back(t.frameMs[0]);
        bareRuns.frameMs.push_back(b.frameMs[0]);
        tarnelRuns.rssKb.insert(tarnelRuns.rssKb.end(), t.rssKb.begin(), t.rssKb.end());
        bareRuns.rssKb.insert(bareRuns.rssKb.end(), b.rssKb.begin(), b.rssKb.end());
        ratios.push_back(t.frameMs[0] / b.frameMs[0]);
    }
    auto range = [](const std::vector<double> &v) {
        return std::pair{*std::min_element(v.begin(), v.end()),
                         *std::max_element(v.begin(), v.end())};
    };
    const auto [tMin, tMax] = range(tarnelRuns.frameMs);
    const auto [bMin, bMax] = range(bareRuns.frameMs);
    std::printf("platform: %s, %d runs each, alternating\n", qPrintable(platform), kRuns);
    std::printf("start to first frame, Tarnel window:   median %7.1f ms (%.1f to %.1f)\n",
                median(tarnelRuns.frameMs), tMin, tMax);
    std::printf("start to first frame, bare Qt window:  median %7.1f ms (%.1f to %.1f)\n",
                median(bareRuns.frameMs), bMin, bMax);
    std::printf("ratio Tarnel / bare, pair by pair:      median %7.2f\n", median(ratios));
    std::printf("resident memory 2 s after the first frame: Tarnel %.1f MiB, bare %.1f MiB\n",
                median(tarnelRuns.rssKb) / 1024, median(bareRuns.rssKb) / 1024);
    if (xvfb) {
        xvfb->terminate();
        xvfb->waitForFinished(5000);
    }
    return 0;
}
