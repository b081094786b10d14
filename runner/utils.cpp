/*
 * Host-side helpers for the console, the command line and wide-to-UTF-8 conversion, built on Win32
 * calls.
 */
#include "utils.h"

#include "view_engine.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace tarnel {

void AttachOrCreateConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent())
        return;
    if (!AllocConsole())
        return;
    // When CONOUT$ cannot be reopened, the C descriptor of stdout is duplicated onto descriptors 1
    // and 2 instead.
    if (!std::freopen("CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (!std::freopen("CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    tarnel_resync_output_streams();
}

std::vector<std::string> CommandLineArgumentsUtf8()
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return {};
    std::vector<std::string> utf8;
    // The loop starts at 1 because the first entry is the program path. The array is allocated by
    // CommandLineToArgvW and freed with LocalFree.
    for (int i = 1; i < count; ++i)
        utf8.push_back(ToUtf8(arguments[i]));
    LocalFree(arguments);
    return utf8;
}

std::string ToUtf8(const wchar_t *text)
{
    if (!text)
        return {};
    // With length -1 the count includes the terminator. For example, L"ab" gives 3, so the buffer
    // holds 3 bytes and is cut back to 2.
    const int needed =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // 0: the system refused the input; 1: only the terminator.
    if (needed <= 1)
        return {};
    std::string utf8(static_cast<size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, utf8.data(), needed, nullptr,
                            nullptr) == 0)
        return {};
    utf8.resize(static_cast<size_t>(needed) - 1);
    return utf8;
}

} // namespace tarnel
