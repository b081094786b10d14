#include "single_instance.h"

#include <windows.h>

namespace tarnel {

bool TakeInstanceLock()
{
    for (int attempt = 0; attempt < kInstanceLockAttempts; ++attempt) {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, kInstanceMutexName);
        const DWORD error = GetLastError();
        // No handle at all when the mutex belongs to another user or a higher elevation level.
        if (mutex && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED)
            return true; // the handle is never closed: the lock lives as long as the process
        if (mutex)
            CloseHandle(mutex);
        Sleep(kInstanceLockPauseMs);
    }
    return false;
}

void BringRunningInstanceForward()
{
    HWND window = FindWindowW(nullptr, kWindowTitle);
    if (!window)
        return;
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
}

} // namespace tarnel
