/*
 * Drives journey_client_tool as a child process over its standard streams. The child's diagnostics
 * go to the test's output. screen() writes a "screen" line, reads until the terminating "." line,
 * and parses one ShownItem from each five-field line. waitFor() polls screen() through waitUntil
 * at most every 100 ms until its predicate accepts an item. names() formats the current items for
 * failure messages.
 */
#include "tests/support/journey_client.h"

#include <QDir>
#include <QElapsedTimer>

namespace tarnel::test {

JourneyClient::JourneyClient(const QProcessEnvironment &env, const QString &demoHome)
{
    m_process.setProcessEnvironment(env);
    // Its diagnostics go to the test's output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(
        QDir(qEnvironmentVariable("TARNEL_TEST_TOOLS_DIR")).filePath("journey_client_tool"),
        {demoHome});
    // If the program fails to start, the process is not running, and screen() then returns an
    // empty list.
    m_process.waitForStarted(10000);
}

JourneyClient::~JourneyClient()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

QList<ShownItem> JourneyClient::screen()
{
    if (m_process.state() != QProcess::Running)
        return {};
    // Output left over from an earlier answer that missed its 20 s wait is discarded, so it cannot
    // mix with this answer.
    m_process.readAllStandardOutput(); // an answer that came too late
    m_process.write("screen\n");
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // Reading stops at the ".\n" terminator, after 20 s, or when the process ends. A partial
    // answer is still parsed for its complete lines.
    while (!answer.endsWith(".\n") && clock.elapsed() < 20000 &&
           m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(500);
        answer += m_process.readAllStandardOutput();
    }
    QList<ShownItem> out;
    for (const QString &line : QString::fromUtf8(answer).split(u'\n')) {
        const QStringList f = line.split(u'\t');
        // The "." terminator, blank lines and malformed lines all fail the five-field check and
        // are skipped.
        if (f.size() != 5)
            continue;
        // Missing coordinates become 0, and only the exact text "on" counts as enabled.
        const QStringList r = f[2].split(u',');
        out.append(
            {f[0], f[1],
             QRect(r.value(0).toInt(), r.value(1).toInt(), r.value(2).toInt(), r.value(3).toInt()),
             f[3] == u"on", f[4]});
    }
    return out;
}

std::optional<ShownItem> JourneyClient::waitFor(const std::function<bool(const ShownItem &)> &match,
                                                Millis limit)
{
    std::optional<ShownItem> found;
    // Asked at most ten times a second: answering costs the program a walk over its widgets.
    QElapsedTimer sinceAsked;
    waitUntil(
        [&] {
            // The timer is invalid before the first ask, so the first poll asks at once.
            if (sinceAsked.isValid() && sinceAsked.elapsed() < 100)
                return false;
            sinceAsked.start();
            for (const ShownItem &item : screen())
                if (match(item)) {
                    found = item;
                    return true;
                }
            return false;
        },
        limit);
    return found;
}

std::optional<ShownItem> JourneyClient::waitFor(const QString &name, const QString &kind,
                                                Millis limit)
{
    // An empty `kind` accepts any class.
    return waitFor(
        [&](const ShownItem &i) { return i.name == name && (kind.isEmpty() || i.kind == kind); },
        limit);
}

QString JourneyClient::names()
{
    QStringList out;
    for (const ShownItem &item : screen())
        out << item.kind + u' ' + item.name;
    return out.join(u'\n');
}

} // namespace tarnel::test
