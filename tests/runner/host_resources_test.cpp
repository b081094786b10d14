// The resources of the built Tarnel.exe, read as Windows reads them: the version texts Explorer
// shows, the manifest the loader applies, the icon group the window class uses; and that the
// program needs no runtime library beside it but the view engine.
#include "host_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace tarnel::test;

namespace {

// binaryFolder ends with a backslash, so joining the strings gives the path of the program beside
// the test binary.
std::wstring program()
{
    return binaryFolder() + L"Tarnel.exe";
}

// The executable mapped as resources only.
class Resources {
  public:
    // Mapped as a data file and image resource, so none of its code runs and no imports are
    // loaded; the handle is used only to look up resources.
    Resources()
        : m_module(LoadLibraryExW(program().c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~Resources() { FreeLibrary(m_module); }
    HMODULE module() const { return m_module; }
    // Gives the raw bytes of one resource, or the empty text when it is not found; the std::string
    // holds its own copy, so the bytes stay valid after FreeLibrary.
    std::string bytes(const wchar_t *name, const wchar_t *type) const
    {
        HRSRC found = FindResourceW(m_module, name, type);
        if (!found)
            return {};
        const auto *data = static_cast<const char *>(LockResource(LoadResource(m_module, found)));
        return std::string(data, SizeofResource(m_module, found));
    }

  private:
    HMODULE m_module;
};

std::vector<BYTE> versionInfo()
{
    DWORD ignored = 0;
    // The size query returns 0 on failure; the buffer is then empty and the function returns
    // nothing.
    std::vector<BYTE> data(GetFileVersionInfoSizeW(program().c_str(), &ignored));
    if (data.empty() ||
        !GetFileVersionInfoW(program().c_str(), 0, static_cast<DWORD>(data.size()), data.data()))
        return {};
    return data;
}

std::wstring versionText(std::vector<BYTE> &info, const std::wstring &name)
{
    void *value = nullptr;
    UINT length = 0;
    // Looks only in this one language and code-page block; "(missing)" marks a failed lookup, so
    // an empty value can still be told apart from an absent one.
    if (!VerQueryValueW(info.data(), (L"\\StringFileInfo\\040904b0\\" + name).c_str(), &value,
                        &length))
        return L"(missing)";
    // The pointer refers into `info`, and it is copied into the returned string while that buffer
    // still lives.
    return static_cast<const wchar_t *>(value);
}

// A name counts as a system library when a file of that name exists in the system folder.
bool isSystemLibrary(const std::string &name)
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring path = std::wstring(system) + L"\\" + std::wstring(name.begin(), name.end());
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

#pragma pack(push, 2)
// One entry of an RT_GROUP_ICON resource. Packing at 2 bytes keeps the compiler from adding
// padding, so this entry is 14 bytes and the header below is 6, matching the resource's layout.
struct GroupIconEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

} // namespace

TEST(HostResources, VersionIs0_3_7_13WithTheProgramsNames)
{
    std::vector<BYTE> info = versionInfo();
    ASSERT_FALSE(info.empty());
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    // MAKELONG puts its first argument in the low word: MAKELONG(3, 0) reads as 0.3 and
    // MAKELONG(13, 7) as 7.13, so the fixed version is 0.3.7.13.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(3, 0));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(13, 7));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(3, 0));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(13, 7));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    const std::pair<const wchar_t *, const wchar_t *> texts[] = {
        {L"FileVersion", L"0.3.7+13"}, {L"ProductVersion", L"0.3.7+13"},
        {L"ProductName", L"Tarnel"},   {L"FileDescription", L"Tarnel"},
        {L"InternalName", L"Tarnel"},  {L"OriginalFilename", L"Tarnel.exe"},
    };
    for (const auto &[name, expected] : texts)
        EXPECT_EQ(versionText(info, name), expected) << toUtf8(name);
    // For these two names only presence is checked, not the text.
    EXPECT_NE(versionText(info, L"CompanyName"), L"(missing)");
    EXPECT_NE(versionText(info, L"LegalCopyright"), L"(missing)");
}

TEST(HostResources, ManifestRunsAsInvokerPerMonitorV2OnWindows10)
{
    Resources resources;
    // Resource id 1 of type RT_MANIFEST is the manifest the loader applies when it starts an
    // executable.
    const std::string manifest = resources.bytes(MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_FALSE(manifest.empty());
    // Each fragment is found by exact text search, so a change in spacing, quoting or attribute
    // order fails the test even if the XML means the same.
    for (
        const char *part : {
            R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
            R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>)",
            R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
        })
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

TEST(HostResources, IconGroup101HoldsSixteenTo256PixelImages)
{
    Resources resources;
    const std::string group = resources.bytes(MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    const auto *header = reinterpret_cast<const GroupIconHeader *>(group.data());
    // The size must be exactly the header plus one entry per image; seven images make 6 + 7 × 14 =
    // 104 bytes.
    ASSERT_EQ(group.size(), sizeof(GroupIconHeader) + header->count * sizeof(GroupIconEntry));
    const auto *entries = reinterpret_cast<const GroupIconEntry *>(header + 1);
    std::set<int> sides;
    for (WORD i = 0; i < header->count; ++i) {
        const GroupIconEntry &entry = entries[i];
        // A width byte cannot hold 256, so the icon format uses 0 for 256.
        const int side = entry.width == 0 ? 256 : entry.width;
        sides.insert(side);
        EXPECT_EQ(entry.bitCount, 32);
        // Each image makes an icon of its size.
        const std::string image =
            resources.bytes(MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3) /* RT_ICON */);
        // Each image is loaded at its own side length from its RT_ICON resource, and the width of
        // the colour bitmap built from it must equal that side.
        HICON icon = CreateIconFromResourceEx(
            reinterpret_cast<BYTE *>(const_cast<char *>(image.data())),
            static_cast<DWORD>(image.size()), TRUE, 0x00030000, side, side, LR_DEFAULTCOLOR);
        ASSERT_TRUE(icon) << side;
        ICONINFO parts{};
        GetIconInfo(icon, &parts);
        BITMAP colour{};
        GetObjectW(parts.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, side);
        // GetIconInfo makes new bitmaps that the caller must delete, as well as the icon itself.
        DeleteObject(parts.hbmColor);
        DeleteObject(parts.hbmMask);
        DestroyIcon(icon);
    }
    // Seven distinct sides are required; two images of the same side count once in the set.
    EXPECT_EQ(sides, (std::set<int>{16, 24, 32, 48, 64, 128, 256}));
}

TEST(HostResources, IsAWindowsProgramThatImportsOnlySystemLibrariesAndTheEngine)
{
    // DONT_RESOLVE_DLL_REFERENCES maps the image without loading what it imports, so its PE
    // headers can be read from the returned base address.
    HMODULE image = LoadLibraryExW(program().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_TRUE(image);
    const auto *base = reinterpret_cast<const BYTE *>(image);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS64 *>(base + dos->e_lfanew);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

    std::set<std::string> imports;
    const IMAGE_DATA_DIRECTORY &directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The descriptor array ends with an entry whose Name is 0, and the loop stops there.
    for (auto *entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + directory.VirtualAddress);
         entry->Name; ++entry) {
        std::string name = reinterpret_cast<const char *>(base + entry->Name);
        // Lowercased so that the comparisons below do not depend on how the name is cased in the
        // import table.
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        imports.insert(name);
    }
    FreeLibrary(image);
    EXPECT_TRUE(imports.count("tarnel_view.dll"));
    // The C++ runtime is linked in: no libstdc++, libgcc or winpthread library to ship.
    for (const std::string &name : imports)
        EXPECT_TRUE(name == "tarnel_view.dll" || isSystemLibrary(name))
            << name << " is neither a system library nor the engine";
}
