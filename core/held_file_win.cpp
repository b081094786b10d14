// The held file on Windows: a handle without write or delete sharing, opened on the name itself
// rather than on what a reparse point leads to.
#include "core/held_file.h"

#include <QCryptographicHash>
#include <QDir>

#include <stdexcept>
#include <string>

#include <windows.h>

namespace tarnel {

namespace {
// toStdWString yields UTF-16 on Windows, the form the wide API functions take.
std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

[[noreturn]] void fail(const char *what, const QString &path)
{
    // Called right after the failing call, so GetLastError still holds its code.
    throw std::runtime_error(std::string(what) + " " + path.toStdString() + ": Windows error " +
                             std::to_string(GetLastError()));
}

// The volume serial number together with the 64-bit file index identifies one file, so two handles
// on the same file compare equal.
bool sameFile(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}
} // namespace

bool isLinkOrReparsePoint(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(native(path).c_str());
    // A missing path gives INVALID_FILE_ATTRIBUTES and thus false.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

HeldFile::HeldFile(const QString &path) : m_path(path)
{
    // Read sharing only: the installer can still be started from it, never written, renamed
    // or deleted while the handle is open.
    HANDLE handle =
        CreateFileW(native(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        fail("cannot open", path);
    BY_HANDLE_FILE_INFORMATION info{};
    // With FILE_FLAG_OPEN_REPARSE_POINT the handle is on the reparse point itself, so its
    // attribute shows here and it is refused, as are directories; the handle is closed because a
    // throwing constructor runs no destructor.
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(handle);
        throw std::runtime_error("not a regular file: " + path.toStdString());
    }
    m_handle = handle;
}

HeldFile::~HeldFile()
{
    CloseHandle(m_handle);
}

QString HeldFile::sha256() const
{
    LARGE_INTEGER start{};
    // The handle keeps one file position across calls; without rewinding, a second call would
    // start at the end and hash nothing.
    if (!SetFilePointerEx(m_handle, start, nullptr, FILE_BEGIN))
        fail("cannot read", m_path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(m_handle, buffer, sizeof buffer, &n, nullptr))
            fail("cannot read", m_path);
        // ReadFile succeeding with zero bytes marks the end of the file.
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer, qsizetype(n)));
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool HeldFile::stillAt() const
{
    BY_HANDLE_FILE_INFORMATION held{};
    if (!GetFileInformationByHandle(m_handle, &held))
        return false;
    // A second handle on the name that asks only for attributes and allows every kind of sharing,
    // so it can open beside the held handle.
    HANDLE named = CreateFileW(native(m_path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    // A reparse point at the name answers false even when it leads to the held file.
    const bool same = GetFileInformationByHandle(named, &info) &&
                      !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                      sameFile(info, held);
    CloseHandle(named);
    return same;
}

} // namespace tarnel
