// The connection log: the newest lines in memory and every line appended to a per-user file
// with one older generation.
#include "core/line_splitter.h"
#include "core/windows_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace tarnel {

namespace {
std::optional<QString> localAppData()
{
    // An empty value would turn the log into a path at the root of the drive.
    if (qEnvironmentVariableIsEmpty("LOCALAPPDATA"))
        return std::nullopt;
    return qEnvironmentVariable("LOCALAPPDATA");
}

// Creates `dir` when missing: its parents as usual, the folder itself the user's alone.
bool makeOwnerOnlyDir(const QString &dir)
{
    if (QFileInfo(dir).isDir())
        return true;
    const QString parent = QFileInfo(dir).absolutePath();
    return QDir().mkpath(parent) &&
           (QDir().mkdir(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner) ||
            QFileInfo(dir).isDir());
}

QString timeStamp(const QTime &t)
{
    return QStringLiteral("%1:%2:%3")
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'));
}
} // namespace

QString maskSecrets(QString line, const QStringList &secrets)
{
    for (const QString &secret : secrets)
        line.replace(secret, QStringLiteral("***"), Qt::CaseInsensitive);
    return line;
}

void WindowsEngine::note(const QString &message)
{
    const QTime now = m_options.clock ? m_options.clock() : QTime::currentTime();
    _addLog(timeStamp(now) + QLatin1Char(' ') + message);
}

void WindowsEngine::_addLog(const QString &line)
{
    m_logLines.append(line);
    if (m_logLines.size() > kLogLinesKept)
        m_logLines.removeFirst();
    if (line.contains(QLatin1String("Failed to setup adapter")))
        m_adapterError = kAdapterFailureText;
    _appendToFile(line);
}

std::optional<QString> WindowsEngine::logPath() const
{
    const std::optional<QString> base = m_options.logBase ? m_options.logBase() : localAppData();
    if (!base)
        return std::nullopt;
    return QDir::toNativeSeparators(*base + QStringLiteral("/Tarnel/tarnel.log"));
}

void WindowsEngine::_appendToFile(const QString &line)
{
    const std::optional<QString> path = logPath();
    if (!path)
        return;
    // Every failure below loses the line for the file only; it stays in memory.
    const QFileInfo info(*path);
    if (!makeOwnerOnlyDir(info.absolutePath()))
        return;
    if (info.exists() && info.size() > kLogRotateBytes) {
        const QString old = *path + QStringLiteral(".old");
        QFile::remove(old);
        if (!QFile::rename(*path, old))
            return;
    }
    QFile file(*path);
    // A new file is the user's alone (where the system has such permissions).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    file.write((line + QLatin1Char('\n')).toUtf8());
    file.flush();
}

QCoro::Task<QStringList> WindowsEngine::readLog() const
{
    const std::optional<QString> path = logPath();
    if (!path || !QFileInfo::exists(*path))
        co_return logTail();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        co_return logTail();
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        co_return logTail();
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(strict.decode(data));
    if (strict.hasError())
        co_return logTail();

    QStringList lines;
    LineSplitter splitter(data.size() + 1);
    auto collect = [&lines](const QString &l) { lines.append(l); };
    splitter.feed(data, collect);
    splitter.finish(collect);
    if (lines.size() > kLogLinesShown)
        lines = lines.mid(lines.size() - kLogLinesShown);
    co_return lines;
}

} // namespace tarnel
