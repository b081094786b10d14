#include "tests/support/compat_state.h"

#include "compat/state_store.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace tarnel::test {

namespace {

using compat::Json;

// Returns nullopt for an unset variable, which is kept apart from one that is set but empty, so
// restoreEnv can unset it again instead of setting it to an empty value.
std::optional<QByteArray> takeEnv(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

void restoreEnv(const char *name, const std::optional<QByteArray> &value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

// The key is normalized first, and a key that compat does not accept yields no entry. Otherwise
// the key and then the value name are each looked up ignoring case, so "hkcu\Software" and
// "HKCU\software" find the same entry.
const Json *registryEntry(const Json &registry, const QString &key, const QString &name)
{
    const auto normalized = compat::normalizeRegistryKey(key.toStdString());
    if (!normalized)
        return nullptr;
    const Json *values = compat::findIgnoreCase(registry, *normalized);
    return values ? compat::findIgnoreCase(*values, name.toStdString()) : nullptr;
}

} // namespace

CompatState::CompatState()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a temporary state folder");
    m_savedState = takeEnv(compat::kStateEnv);
    m_savedPath = takeEnv("PATH");
    m_savedElevated = takeEnv(compat::kElevatedEnv);
    qputenv(compat::kStateEnv, QFile::encodeName(m_dir.path()));
    qunsetenv(compat::kElevatedEnv);
    const QByteArray path = m_savedPath.value_or(QByteArray());
    qputenv("PATH", QFile::encodeName(binDir()) + (path.isEmpty() ? "" : ":" + path));
    writeSettings();
}

CompatState::~CompatState()
{
    restoreEnv(compat::kStateEnv, m_savedState);
    restoreEnv("PATH", m_savedPath);
    restoreEnv(compat::kElevatedEnv, m_savedElevated);
}

// A non-empty TARNEL_COMPAT_BIN_DIR takes precedence; otherwise the folder is compat-bin under
// TARNEL_BUILD_DIR.
QString CompatState::binDir()
{
    const QString dir = qEnvironmentVariable("TARNEL_COMPAT_BIN_DIR");
    if (!dir.isEmpty())
        return dir;
    return QDir(qEnvironmentVariable("TARNEL_BUILD_DIR")).filePath(QStringLiteral("compat-bin"));
}

void CompatState::setAdmin(bool admin)
{
    m_admin = admin;
    writeSettings();
}

void CompatState::setConsent(bool accept)
{
    m_consent = accept;
    writeSettings();
}

void CompatState::writeSettings()
{
    compat::writeSettings({m_admin, m_consent}, QFile::encodeName(dir()).toStdString());
}

QList<CompatCall> CompatState::journal(const QString &tool) const
{
    QFile file(QDir(dir()).filePath(compat::kJournalFile));
    QList<CompatCall> calls;
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    // Each non-blank line holds one JSON object with tool, args and exit. json.at throws if any of
    // these fields is missing.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const Json json = Json::parse(line.toStdString());
        CompatCall call{
            fromStd(json.at("tool").get<std::string>()), {}, json.at("exit").get<int>()};
        for (const auto &arg : json.at("args"))
            call.args << fromStd(arg.get<std::string>());
        // An empty tool name returns every call in file order; any other name keeps only the calls
        // with that exact tool name.
        if (tool.isEmpty() || call.tool == tool)
            calls << call;
    }
    return calls;
}

void CompatState::clearJournal()
{
    QFile::remove(QDir(dir()).filePath(compat::kJournalFile));
}

std::optional<QString> CompatState::registryValue(const QString &key, const QString &name) const
{
    const Json registry = compat::readStateFile(compat::kRegistryFile);
    if (const Json *entry = registryEntry(registry, key, name))
        return fromStd(entry->value("data", ""));
    return std::nullopt;
}

std::optional<QString> CompatState::registryType(const QString &key, const QString &name) const
{
    const Json registry = compat::readStateFile(compat::kRegistryFile);
    if (const Json *entry = registryEntry(registry, key, name))
        return fromStd(entry->value("type", ""));
    return std::nullopt;
}

void CompatState::setRegistryValue(const QString &key, const QString &name, const QString &data,
                                   const QString &type)
{
    const auto normalized = compat::normalizeRegistryKey(key.toStdString());
    // The readers return nullopt for an unknown root, but a write to one throws, so a mistyped key
    // cannot silently go nowhere.
    if (!normalized)
        throw std::invalid_argument("unknown registry root in " + key.toStdString());
    compat::updateStateFile(compat::kRegistryFile, [&](Json &registry) {
        Json *values = compat::findIgnoreCase(registry, *normalized);
        // A new key object is made only when no existing key matches ignoring case. A value name
        // that already exists keeps its stored spelling and has its type and data replaced.
        if (!values)
            values = &(registry[*normalized] = Json::object());
        Json entry = {{"type", type.toStdString()}, {"data", data.toStdString()}};
        if (Json *existing = compat::findIgnoreCase(*values, name.toStdString()))
            *existing = std::move(entry);
        else
            (*values)[name.toStdString()] = std::move(entry);
        return true;
    });
}

QList<CompatTask> CompatState::tasks() const
{
    QList<CompatTask> tasks;
    const Json json = compat::readStateFile(compat::kTasksFile);
    // Each top-level key of the tasks file becomes one task, in the JSON object's iteration order;
    // a missing execute or argument reads as empty.
    for (auto it = json.begin(); it != json.end(); ++it) {
        tasks << CompatTask{fromStd(it.key()), fromStd(it->value("execute", "")),
                            fromStd(it->value("argument", ""))};
    }
    return tasks;
}

void CompatState::addTask(const QString &name, const QString &execute, const QString &argument)
{
    compat::updateStateFile(compat::kTasksFile, [&](Json &json) {
        // Writing under an existing name replaces that task, so names stay unique.
        json[name.toStdString()] = {{"execute", execute.toStdString()},
                                    {"argument", argument.toStdString()}};
        return true;
    });
}

} // namespace tarnel::test
