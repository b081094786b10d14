// The held file on POSIX systems: a descriptor opened with O_NOFOLLOW and its inode compared
// with what the name leads to.
#include "core/held_file.h"

#ifndef Q_OS_WIN

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {
// Callers pass errno straight after the failing call, so the text names that call's error.
[[noreturn]] void fail(const char *what, const QString &path, int error)
{
    throw std::runtime_error(std::string(what) + " " + path.toStdString() + ": " +
                             std::strerror(error));
}
} // namespace

bool isLinkOrReparsePoint(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

HeldFile::HeldFile(const QString &path) : m_path(path)
{
    // O_NOFOLLOW makes the open fail when the name itself is a symbolic link; O_CLOEXEC keeps the
    // descriptor out of started children.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0)
        fail("cannot open", path, errno);
    struct stat st {};
    // The check is made on the opened descriptor, not on the name, so a directory or device is
    // refused; the descriptor is closed here because a throwing constructor runs no destructor.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        throw std::runtime_error("not a regular file: " + path.toStdString());
    }
}

HeldFile::~HeldFile()
{
    ::close(m_fd);
}

QString HeldFile::sha256() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[64 * 1024];
    // pread reads at an explicit offset, so the descriptor's position is never used and every call
    // hashes from the first byte.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, at);
        // An interrupted read is retried at the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("cannot read", m_path, errno);
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer, n));
        at += n;
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool HeldFile::stillAt() const
{
    struct stat named {};
    struct stat held {};
    // lstat does not follow a link, so a link at the name fails S_ISREG; equal device and inode
    // numbers mean the name still leads to the held file.
    return ::lstat(QFile::encodeName(m_path).constData(), &named) == 0 &&
           ::fstat(m_fd, &held) == 0 && S_ISREG(named.st_mode) && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

} // namespace tarnel

#endif
