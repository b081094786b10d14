/*
 * Holds every preference in memory as one ordered JSON object, loaded once by the constructor and
 * written out whole after each change. Typed reads return nullopt when the key is absent or holds
 * another type. A protected value is stored as an object whose single "protected" member is base64
 * of the sealed UTF-8 text, and only protectedString opens it. The QCoro forms call the
 * synchronous ones and finish without suspending.
 */
#include "core/preferences.h"

#include "core/files.h"
#include "core/json_read.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <stdexcept>

namespace tarnel {

namespace {
constexpr const char *kProtectedMember = "protected";

std::string key8(const QString &key)
{
    return key.toStdString();
}
} // namespace

QString Preferences::defaultPath()
{
    return QDir(userConfigDir()).filePath(QStringLiteral("preferences.json"));
}

Preferences::Preferences(QString path) : m_path(std::move(path))
{
    load();
}

void Preferences::load()
{
    QFile file(m_path);
    // A missing file is not broken: the store starts empty and nothing is moved aside.
    if (!file.exists())
        return;
    bool good = false;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        try {
            // The default depth limit applies, so a file nested too deeply is moved aside like one
            // with a syntax error.
            Json parsed = readJson(std::string_view(bytes.constData(), size_t(bytes.size())));
            // A well-formed array or scalar is refused as well, since every lookup expects an
            // object.
            if (parsed.is_object()) {
                m_values = std::move(parsed);
                good = true;
            }
        } catch (const JsonFormatError &) {
            // Moved aside below, as any other unreadable file.
        }
    }
    if (good)
        return;
    // Keep the unreadable file for support; the next save starts afresh.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    m_movedAside = m_path + QStringLiteral(".broken-") + stamp;
    // If the rename fails, the broken file stays where it is and movedAsidePath reports empty.
    if (!QFile::rename(m_path, m_movedAside))
        m_movedAside.clear();
}

void Preferences::save() const
{
    makePrivateDir(QFileInfo(m_path).absolutePath());
    const std::string text = m_values.dump(2);
    writeFileAtomically(m_path, QByteArray::fromStdString(text), true);
}

std::optional<QString> Preferences::string(const QString &key) const
{
    const auto it = m_values.find(key8(key));
    // A type mismatch reads as absent: a key written by setBool and read by getString gives
    // nullopt.
    if (it == m_values.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<bool> Preferences::boolean(const QString &key) const
{
    const auto it = m_values.find(key8(key));
    if (it == m_values.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

std::optional<QString> Preferences::protectedString(const QString &key) const
{
    const auto it = m_values.find(key8(key));
    if (it == m_values.end() || !it->is_object())
        return std::nullopt;
    const auto sealed = it->find(kProtectedMember);
    if (sealed == it->end() || !sealed->is_string())
        return std::nullopt;
    const auto blob =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(sealed->get<std::string>()),
                                       QByteArray::AbortOnBase64DecodingErrors);
    // Only a missing or misshapen entry gives nullopt. Base64 that does not decode is treated as
    // damage and throws.
    if (!blob)
        throw std::runtime_error("a protected value is damaged");
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString value = utf8.decode(unprotectForUser(blob.decoded));
    // On Windows unprotectForUser throws first when the blob does not open. This check catches
    // bytes that open but are not valid UTF-8.
    if (utf8.hasError())
        throw std::runtime_error("a protected value does not open");
    return value;
}

void Preferences::put(const QString &key, Json value)
{
    m_values[key8(key)] = std::move(value);
    save();
}

void Preferences::erase(const QString &key)
{
    // erase returns the number removed, so an absent key causes no write.
    if (m_values.erase(key8(key)) > 0)
        save();
}

// The key is taken by value, so it is copied into the coroutine frame and a caller's temporary
// need not outlive the task.
QCoro::Task<std::optional<QString>> Preferences::getString(QString key)
{
    co_return string(key);
}

QCoro::Task<std::optional<bool>> Preferences::getBool(QString key)
{
    co_return boolean(key);
}

QCoro::Task<> Preferences::setString(QString key, QString value)
{
    put(key, value.toStdString());
    co_return;
}

QCoro::Task<> Preferences::setBool(QString key, bool value)
{
    put(key, value);
    co_return;
}

QCoro::Task<> Preferences::remove(QString key)
{
    erase(key);
    co_return;
}

QCoro::Task<std::optional<QString>> Preferences::getProtected(QString key)
{
    co_return protectedString(key);
}

QCoro::Task<> Preferences::setProtected(QString key, QString value)
{
    const QByteArray sealed = protectForUser(value.toUtf8()).toBase64();
    // The key now holds an object, so getString on it returns nullopt.
    put(key, Json{{kProtectedMember, sealed.toStdString()}});
    co_return;
}

#ifndef Q_OS_WIN
// The store's file and folder are the user's alone; there is no further sealing here.
QByteArray protectForUser(const QByteArray &plain)
{
    return plain;
}

QByteArray unprotectForUser(const QByteArray &sealed)
{
    return sealed;
}
#endif

} // namespace tarnel
