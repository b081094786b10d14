/*
 * Starts a private Xvfb, reads the display number it prints, and runs helper programs such as
 * xdotool and import against it with DISPLAY and the xcb platform set. The constructor must finish
 * before any helper call. When the server fails to start or prints nothing, the name stays empty
 * and helpers get an empty DISPLAY. Window lookups, geometry, clicks and keys all go through
 * xdotool and its trimmed output, and the destructor terminates the server and waits up to five
 * seconds for it.
 */
#include "tests/support/x_display.h"

#include "core/async.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace tarnel::test {

std::ostream &operator<<(std::ostream &os, const XGeometry &g)
{
    // Size first, then position: a 300 by 200 window at 10,20 prints as 300x200+10+20.
    return os << g.w << "x" << g.h << "+" << g.x << "+" << g.y;
}

QStringList XDisplay::missing(const QStringList &programs)
{
    QStringList out;
    // A program counts as missing when it is not found on the search path.
    for (const QString &program : programs)
        if (QStandardPaths::findExecutable(program).isEmpty())
            out << program;
    return out;
}

XDisplay::XDisplay()
{
    // -displayfd: the server picks a free display and tells its number on that descriptor.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(kWidth).arg(kHeight),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(10000))
        return;
    // Stops waiting as soon as the server exits or has written a whole line, and after 15 seconds
    // at most.
    waitUntil([&] { return m_server.state() != QProcess::Running || m_server.canReadLine(); }, 15s);
    const QByteArray line = m_server.readLine().trimmed();
    // An empty line means the server ended or never answered, and the name then stays empty.
    if (!line.isEmpty())
        m_name = QStringLiteral(":") + QString::fromLatin1(line);
}

XDisplay::~XDisplay()
{
    m_server.terminate();
    m_server.waitForFinished(5000);
}

QProcessEnvironment XDisplay::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DISPLAY"), m_name);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return base;
}

QString XDisplay::run(const QString &program, const QStringList &args,
                      const QByteArray &input) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, args);
    // Standard input is written and closed only when there is input to give.
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    // The result of the wait is not checked, so whatever output arrived within ten seconds is
    // returned.
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString XDisplay::xdotool(const QStringList &args) const
{
    return run(QStringLiteral("xdotool"), args);
}

QString XDisplay::windowId(const QString &title, bool visibleOnly) const
{
    QStringList args{QStringLiteral("search")};
    if (visibleOnly)
        args << QStringLiteral("--onlyvisible");
    // Anchoring and escaping make the title match whole and literally: "A.b" matches only "A.b",
    // not "Axb" or "A.b 2".
    args << QStringLiteral("--name")
         << QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    // xdotool prints one id per line; only the first is kept, and no output gives an empty id.
    return xdotool(args).section(QLatin1Char('\n'), 0, 0);
}

XGeometry XDisplay::geometry(const QString &id) const
{
    // "Position: X,Y (screen: 0)" and "Geometry: WxH"
    const QString text = xdotool({QStringLiteral("getwindowgeometry"), id});
    // Static, so the pattern is compiled once; dot-matches-everything lets it span the line break
    // between the Position and Geometry lines.
    static const QRegularExpression re(
        QStringLiteral(R"(Position: (-?\d+),(-?\d+).*Geometry: (\d+)x(\d+))"),
        QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(text);
    // Output that does not parse gives an all-zero geometry.
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
            m.captured(4).toInt()};
}

void XDisplay::click(QPoint at, int button) const
{
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QString::number(button)});
}

void XDisplay::key(const QStringList &keys) const
{
    xdotool(QStringList{QStringLiteral("key")} + keys);
}

bool XDisplay::screenshot(const QString &path) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    // Success needs the program to end within 20 seconds with code 0 and to leave a non-empty file
    // at the path.
    return p.waitForFinished(20000) && p.exitCode() == 0 && QFileInfo(path).size() > 0;
}

} // namespace tarnel::test
