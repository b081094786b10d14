// DPAPI sealing of the preferences' protected values (user scope).
#include "core/preferences.h"

#include <windows.h>
#include <dpapi.h>

#include <stdexcept>

namespace tarnel {

QByteArray protectForUser(const QByteArray &plain)
{
    DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE *>(const_cast<char *>(plain.data()))};
    DATA_BLOB out{};
    // No extra entropy or prompt structure is passed. CRYPTPROTECT_UI_FORBIDDEN makes the call
    // fail rather than show any dialog.
    if (!CryptProtectData(&in, L"Tarnel", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw std::runtime_error("CryptProtectData failed");
    // DPAPI allocates the output with LocalAlloc, so it is copied into Qt-owned memory before
    // LocalFree.
    QByteArray sealed(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    LocalFree(out.pbData);
    return sealed;
}

QByteArray unprotectForUser(const QByteArray &sealed)
{
    DATA_BLOB in{DWORD(sealed.size()), reinterpret_cast<BYTE *>(const_cast<char *>(sealed.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw std::runtime_error("CryptUnprotectData failed");
    QByteArray plain(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    // The plaintext is zeroed before its buffer goes back to the heap, so the secret does not
    // remain in freed memory.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

} // namespace tarnel
