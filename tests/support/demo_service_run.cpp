/*
 * Runs the demo service program as a child process and gives tests what it announced and what it
 * printed. The constructor starts `serve` with both ports set to 0, waits for the service's
 * ready.json, and copies its fields into the public strings. The destructor kills the child.
 * console() and waitForLine() share one buffer, m_out, which gathers standard output across calls.
 */
#include "tests/support/demo_service_run.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>
#include <sys/prctl.h>

#include <csignal>
#include <stdexcept>

namespace tarnel::test {

namespace {
QString text(const nlohmann::json &ready, const char *name)
{
    // A field missing from the ready file gives an empty string.
    return QString::fromStdString(ready.value(name, std::string()));
}
} // namespace

QString DemoServiceRun::program()
{
    return QDir(qEnvironmentVariable("TARNEL_BUILD_DIR"))
        .filePath(QStringLiteral("demo/tarnel-demo"));
}

// The default home uses m_dir, which is declared before m_home and is therefore already
// constructed here.
DemoServiceRun::DemoServiceRun(QString home)
    : m_home(home.isEmpty() ? m_dir.filePath(QStringLiteral("service")) : std::move(home))
{
    // The service (and with it its node servers) ends with the test, even a crashed one.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // The child reads end-of-file from standard input instead of sharing the test's input.
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.start(program(), {QStringLiteral("serve"), QStringLiteral("--home"), m_home,
                                QStringLiteral("--port"), QStringLiteral("0"),
                                QStringLiteral("--site-port"), QStringLiteral("0")});
    const QString readyPath = QDir(m_home).filePath(QStringLiteral("ready.json"));
    // The wait also stops once the child has exited, so a service that dies early does not cost
    // the full 30 s. Either way, the open below decides whether the constructor succeeds.
    waitUntil([&] { return QFile::exists(readyPath) || m_process.state() == QProcess::NotRunning; },
              30s);
    QFile readyFile(readyPath);
    if (!readyFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("the demo service did not get ready: " +
                                 m_process.readAllStandardError().toStdString());
    // Malformed JSON makes parse throw, so the constructor fails in that case too.
    const auto ready = nlohmann::json::parse(readyFile.readAll().toStdString());
    service = text(ready, "service");
    site = text(ready, "site");
    key = text(ready, "key");
    email = text(ready, "email");
    updateKey = text(ready, "updateKey");
}

DemoServiceRun::~DemoServiceRun()
{
    // The child is killed outright, and the wait for it is capped at 5 s.
    m_process.kill();
    m_process.waitForFinished(5000);
}

QString DemoServiceRun::console()
{
    // Each read drains QProcess's buffer, so the output is kept in m_out and every call returns
    // everything printed so far.
    m_out += m_process.readAllStandardOutput();
    return QString::fromUtf8(m_out);
}

std::optional<QRegularExpressionMatch>
DemoServiceRun::waitForLine(const QRegularExpression &pattern, Millis limit)
{
    std::optional<QRegularExpressionMatch> found;
    waitUntil(
        [&] {
            // Each poll rescans the whole console in order, so a matching line printed before this
            // call was made also counts.
            for (const QString &line : console().split(u'\n')) {
                const auto match = pattern.match(line);
                if (match.hasMatch()) {
                    found = match;
                    return true;
                }
            }
            return false;
        },
        limit);
    return found;
}

} // namespace tarnel::test
