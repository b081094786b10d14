// A downloaded file held open from its check to its use, so that another program of the user's
// cannot put different content under its name in between.
#pragma once

#include <QString>

namespace tarnel {

// True when `path` itself is a symbolic link, or on Windows any reparse point (a junction
// included). False for a missing path.
bool isLinkOrReparsePoint(const QString &path);

// A regular file opened for reading without following a link. On Windows it is opened without
// write or delete sharing: while the object lives, nothing can change, rename, replace or
// delete it. Elsewhere the system cannot forbid that, so `stillAt` tells whether the name
// still leads to this very file. Not copyable.
class HeldFile {
  public:
    // Throws std::runtime_error when `path` cannot be opened, or is a link, a reparse point or
    // no regular file.
    explicit HeldFile(const QString &path);
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    QString path() const { return m_path; }
    // The SHA-256 of the whole content read through the held handle, lower-case hexadecimal.
    // Throws std::runtime_error on a read error.
    QString sha256() const;
    // True when the path names this very file, not a link to it and not another file.
    bool stillAt() const;

  private:
    QString m_path;
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

} // namespace tarnel
