// The program's window on a real X server (Xvfb, started here) driven by pointer events from
// outside: its size and place, the minimum size, dragging by the caption strip, and the close
// button hiding the window while the program goes on.
#include "core/async.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnel;

namespace {

constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Geometry &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Geometry &g)
{
    return os << g.w << "x" << g.h << "+" << g.x << "+" << g.y;
}

class XServer {
  public:
    XServer()
    {
        // -displayfd: the server picks a free display and tells its number on that descriptor.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(kScreenW).arg(kScreenH),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted(10000))
            return;
        waitUntil([&] { return m_server.state() != QProcess::Running || m_server.canReadLine(); },
                  15s);
        const QByteArray line = m_server.readLine().trimmed();
        if (!line.isEmpty())
            m_display = QStringLiteral(":") + QString::fromLatin1(line);
    }
    ~XServer()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    QString display() const { return m_display; }

  private:
    QProcess m_server;
    QString m_display;
};

class X11Window : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (const char *tool : {"Xvfb", "xdotool", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("LOCALAPPDATA"), dir.filePath(QStringLiteral("local")));
        env.insert(QStringLiteral("TARNEL_COMPAT_STATE"), dir.filePath(QStringLiteral("compat")));
        QDir().mkpath(dir.filePath(QStringLiteral("run")));
        QFile::setPermissions(dir.filePath(QStringLiteral("run")), QFileDevice::ReadOwner |
                                                                       QFileDevice::WriteOwner |
                                                                       QFileDevice::ExeOwner);
        m_env = env;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QDir(qEnvironmentVariable("TARNEL_BUILD_DIR")).filePath(QStringLiteral("tarnel")),
                  {});
        ASSERT_TRUE(app.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([&] { return !windowId().isEmpty(); }, 20s))
            << "no window titled Tarnel appeared";
    }
    void TearDown() override
    {
        app.kill();
        app.waitForFinished(5000);
    }

    QString run(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    QString windowId(bool visibleOnly = true)
    {
        QStringList args{QStringLiteral("search")};
        if (visibleOnly)
            args << QStringLiteral("--onlyvisible");
        args << QStringLiteral("--name") << QStringLiteral("^Tarnel$");
        return run(args).section(QLatin1Char('\n'), 0, 0);
    }
    Geometry geometry(const QString &id)
    {
        // "Position: X,Y (screen: 0)" and "Geometry: WxH"
        const QString text = run({QStringLiteral("getwindowgeometry"), id});
        static const QRegularExpression re(
            QStringLiteral(R"(Position: (-?\d+),(-?\d+).*Geometry: (\d+)x(\d+))"),
            QRegularExpression::DotMatchesEverythingOption);
        const auto m = re.match(text);
        if (!m.hasMatch())
            return {};
        return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                m.captured(4).toInt()};
    }
    // Presses the left button at (x, y), moves to (toX, toY) in steps and releases it there.
    void drag(int x, int y, int toX, int toY)
    {
        run({QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
        run({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 4; ++step)
            run({QStringLiteral("mousemove"), QString::number(x + (toX - x) * step / 4),
                 QString::number(y + (toY - y) * step / 4)});
        run({QStringLiteral("mouseup"), QStringLiteral("1")});
    }

    QTemporaryDir dir;
    XServer x;
    QProcess app;
    QProcessEnvironment m_env;
};

TEST_F(X11Window, SizePlaceMinimumDraggingAndClosing)
{
    const QString id = windowId();
    const Geometry centred{(kScreenW - 980) / 2, (kScreenH - 720) / 2, 980, 720};
    ASSERT_TRUE(waitUntil([&] { return geometry(id) == centred; }, 10s)) << geometry(id);

    // What the window tells the window manager: no smaller than 420 x 640.
    QProcess xprop;
    xprop.setProcessEnvironment(m_env);
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), id, QStringLiteral("WM_NORMAL_HINTS")});
    xprop.waitForFinished(10000);
    EXPECT_TRUE(xprop.readAllStandardOutput().contains("minimum size: 420 by 640"));

    // Dragging the caption strip moves the window with the pointer.
    drag(centred.x + 300, centred.y + 15, centred.x + 360, centred.y + 55);
    const Geometry moved{centred.x + 60, centred.y + 40, 980, 720};
    ASSERT_TRUE(waitUntil([&] { return geometry(id) == moved; }, 10s)) << geometry(id);

    // Dragging the lower right corner far inwards stops at the minimum size.
    drag(moved.x + 978, moved.y + 718, moved.x + 100, moved.y + 100);
    const Geometry smallest{moved.x, moved.y, 420, 640};
    ASSERT_TRUE(waitUntil([&] { return geometry(id) == smallest; }, 10s)) << geometry(id);

    // The close button (the last of the caption strip's buttons) hides the window only.
    run({QStringLiteral("mousemove"), QString::number(smallest.x + 420 - 23),
         QString::number(smallest.y + 17)});
    run({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return windowId().isEmpty(); }, 10s)) << "the window stays shown";
    EXPECT_FALSE(windowId(false).isEmpty()) << "the window still exists, hidden";
    EXPECT_EQ(app.state(), QProcess::Running) << "closing the window does not end the program";
}

} // namespace
