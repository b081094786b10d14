// Appends one line to the journal that the tests' stand-ins inside the host process write and
// the tests read: the file named by TARNEL_TEST_JOURNAL, opened for each line so that writers
// in several modules and processes never overwrite each other.
#pragma once

#include <windows.h>

#include <string>

namespace tarnel::test {

inline void appendJournalLine(const std::string &line)
{
    wchar_t path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"TARNEL_TEST_JOURNAL", path, MAX_PATH))
        return;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace tarnel::test
