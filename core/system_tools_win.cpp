// The system folder's tools and WinINet on Windows.
#include "core/system_tools.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace tarnel {

namespace {
std::string lastErrorText(const char *what)
{
    return std::string(what) + ": Windows error " + std::to_string(GetLastError());
}

QString systemDirectory()
{
    wchar_t buffer[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        throw std::runtime_error(lastErrorText("GetSystemDirectoryW"));
    return QString::fromWCharArray(buffer, int(length));
}
} // namespace

QString toolPath(const QString &tool)
{
    return windowsToolPath(systemDirectory(), tool);
}

InternetSetOptionFn loadInternetSetOption()
{
    // The system folder only, for the library and whatever it loads in turn; left loaded for the
    // rest of the run.
    HMODULE wininet = LoadLibraryExW(L"wininet.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!wininet)
        throw std::runtime_error(lastErrorText("LoadLibraryExW wininet.dll"));
    const auto setOption =
        reinterpret_cast<InternetSetOptionFn>(GetProcAddress(wininet, "InternetSetOptionW"));
    if (!setOption)
        throw std::runtime_error(lastErrorText("GetProcAddress InternetSetOptionW"));
    return setOption;
}

} // namespace tarnel
