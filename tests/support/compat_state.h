// A private state for the Windows tool stand-ins, for one test: the folder, the settings the
// stand-ins answer from, and readers for what they recorded. While it lives, the test process
// (and every child it starts) uses this state and finds the stand-ins first on PATH.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace tarnel::test {

struct CompatCall {
    QString tool;
    QStringList args;
    int exit = 0;
    bool operator==(const CompatCall &) const = default;
};

struct CompatTask {
    QString name;
    QString execute;
    QString argument;
};

class CompatState {
  public:
    CompatState();
    ~CompatState();
    CompatState(const CompatState &) = delete;
    CompatState &operator=(const CompatState &) = delete;

    QString dir() const { return m_dir.path(); }
    // The folder of the stand-ins ($TARNEL_COMPAT_BIN_DIR, else <build>/compat-bin).
    static QString binDir();

    // Whether the user's processes count as elevated ("net session" succeeds).
    void setAdmin(bool admin);
    // The answer to every consent prompt.
    void setConsent(bool accept);

    // Every call recorded so far, oldest first; with `tool`, that tool's calls only.
    QList<CompatCall> journal(const QString &tool = {}) const;
    void clearJournal();

    // Registry lookups ignore case in key and value names, as Windows does.
    std::optional<QString> registryValue(const QString &key, const QString &name) const;
    std::optional<QString> registryType(const QString &key, const QString &name) const;
    void setRegistryValue(const QString &key, const QString &name, const QString &data,
                          const QString &type = QStringLiteral("REG_SZ"));

    QList<CompatTask> tasks() const;
    void addTask(const QString &name, const QString &execute, const QString &argument);

  private:
    void writeSettings();

    QTemporaryDir m_dir;
    bool m_admin = false;
    bool m_consent = false;
    std::optional<QByteArray> m_savedState;
    std::optional<QByteArray> m_savedPath;
    std::optional<QByteArray> m_savedElevated;
};

} // namespace tarnel::test

namespace tarnel {
using test::CompatState;
}
