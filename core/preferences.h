// The per-user preferences: text and boolean values under string keys, in one JSON file
// that is always written whole.
#pragma once

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>
#include <optional>

namespace tarnel {

class Preferences {
public:
    // The store's file under the user's configuration folder.
    static QString defaultPath();

    // Reads `path` at once. A file that cannot be read as a JSON object is moved aside
    // (kept under a ".broken-" name) and the store starts empty.
    explicit Preferences(QString path = defaultPath());

    QString path() const { return m_path; }
    // Where a broken file was moved at construction, else empty.
    QString movedAsidePath() const { return m_movedAside; }

    QCoro::Task<std::optional<QString>> getString(QString key);
    QCoro::Task<std::optional<bool>> getBool(QString key);
    QCoro::Task<> setString(QString key, QString value);
    QCoro::Task<> setBool(QString key, bool value);
    QCoro::Task<> remove(QString key);

    // A value protected for the current user: DPAPI on Windows; elsewhere the owner-only
    // file is the protection. A protected key reads back only through getProtected, which
    // throws when the value cannot be opened (sealed for another user or computer, damaged).
    QCoro::Task<std::optional<QString>> getProtected(QString key);
    QCoro::Task<> setProtected(QString key, QString value);

    // Synchronous forms, for start-up code and tools.
    std::optional<QString> string(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<QString> protectedString(const QString &key) const;
    void put(const QString &key, nlohmann::ordered_json value);
    void erase(const QString &key);

private:
    void load();
    void save() const;

    QString m_path;
    QString m_movedAside;
    nlohmann::ordered_json m_values = nlohmann::ordered_json::object();
};

// Platform protection of a secret for the current user (DPAPI, user scope, on Windows).
QByteArray protectForUser(const QByteArray &plain);
QByteArray unprotectForUser(const QByteArray &sealed); // throws when it cannot be opened

} // namespace tarnel
