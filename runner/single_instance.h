// One instance per machine: the named mutex, and the running instance's window for a second
// start.
#pragma once

namespace tarnel {

inline constexpr wchar_t kInstanceMutexName[] = L"Global\\TarnelAppInstance";
inline constexpr wchar_t kWindowTitle[] = L"Tarnel";
inline constexpr int kInstanceLockAttempts = 15;
inline constexpr unsigned kInstanceLockPauseMs = 200;

// Tries to become the instance, 15 times 200 ms apart; true when this process is it. The
// mutex stays with the process until it ends, so an instance that is shutting down hands over
// as soon as its process is gone.
bool TakeInstanceLock();

// Shows the window titled "Tarnel" (any class) and brings it to the foreground, if there is one.
void BringRunningInstanceForward();

} // namespace tarnel
