// The program's window on a real X server (Xvfb, started here) driven by pointer events from
// outside: its size and place, the minimum size, dragging by the caption strip, and the close
// button hiding the window while the program goes on.
#include "core/async.h"
#include "tests/support/x_display.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

using Geometry = XGeometry;
constexpr int kScreenW = XDisplay::kWidth;
constexpr int kScreenH = XDisplay::kHeight;

class X11Window : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const QStringList missing = XDisplay::missing({"Xvfb", "xdotool", "xprop"});
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.join(", ").toStdString() << " not installed";
        ASSERT_FALSE(x.name().isEmpty()) << "Xvfb did not start";
        QProcessEnvironment env = x.environment();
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

    QString run(const QStringList &args) { return x.xdotool(args); }
    QString windowId(bool visibleOnly = true) { return x.windowId("Tarnel", visibleOnly); }
    Geometry geometry(const QString &id) { return x.geometry(id); }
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
    XDisplay x;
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

    // The close button (the last of the caption strip's buttons) hides the window only. The
    // window may lay its strip out for the new width a little after the server reports the
    // size (slow under the sanitizers); until then the point is bare strip, where a single
    // click does nothing, so the click is repeated until it lands.
    run({QStringLiteral("mousemove"), QString::number(smallest.x + 420 - 23),
         QString::number(smallest.y + 17)});
    bool hidden = false;
    for (int tries = 0; tries < 5 && !hidden; ++tries) {
        run({QStringLiteral("click"), QStringLiteral("1")});
        hidden = waitUntil([&] { return windowId().isEmpty(); }, 3s);
    }
    ASSERT_TRUE(hidden) << "the window stays shown";
    EXPECT_FALSE(windowId(false).isEmpty()) << "the window still exists, hidden";
    EXPECT_EQ(app.state(), QProcess::Running) << "closing the window does not end the program";
}

} // namespace
