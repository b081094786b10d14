// dwmapi.dll for the tests: Wine's DwmSetWindowAttribute accepts every call and does nothing
// that can be observed, so the tests load this one instead (WINEDLLOVERRIDES="dwmapi=n") and
// read the calls from the journal: "dwm HWND ATTRIBUTE VALUE".
#include "journal_line.h"

#include <windows.h>

#include <cstdio>

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND window, DWORD attribute, const void *value, DWORD size)
{
    char line[96];
    const unsigned long shown = size == sizeof(DWORD) ? *static_cast<const DWORD *>(value) : 0;
    std::snprintf(line, sizeof line, "dwm 0x%llx %lu %lu",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)),
                  static_cast<unsigned long>(attribute), shown);
    tarnel::test::appendJournalLine(line);
    return S_OK;
}
