// velmora.exe's resources as Windows reads them: the icon at each size, the
// version that the file's Properties show, and the application manifest.
// This test program carries the same manifest, so it also shows what the
// manifest changes in a process.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// velmora.exe of the same build (VELMORA_EXE: relative to this program's folder).
std::wstring program_path() {
    std::wstring own(MAX_PATH, L'\0');
    own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
    std::wstring relative = L"" VELMORA_EXE;
    for (wchar_t& c : relative) c = c == L'/' ? L'\\' : c;
    return own.substr(0, own.rfind(L'\\') + 1) + relative;
}

// Resource types, in the wide form of the calls used here.
const wchar_t* const ICON = MAKEINTRESOURCEW(3);
const wchar_t* const ICON_GROUP = MAKEINTRESOURCEW(14);
const wchar_t* const MANIFEST = MAKEINTRESOURCEW(24);

// The program file opened for its resources only.
class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExW(program_path().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << "cannot open velmora.exe, error " << GetLastError();
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }

    // The bytes of one resource; empty when there is none.
    std::string resource(const wchar_t* name, const wchar_t* type) const {
        HRSRC found = FindResourceW(module_, name, type);
        if (!found) return {};
        const void* bytes = LockResource(LoadResource(module_, found));
        return std::string(static_cast<const char*>(bytes), SizeofResource(module_, found));
    }

    HMODULE module_ = nullptr;
};

// An icon group's directory, as resources store it.
#pragma pack(push, 2)
struct IconGroupHeader {
    std::uint16_t reserved;
    std::uint16_t type;
    std::uint16_t count;
};
struct IconGroupEntry {
    std::uint8_t width;  // 0 stands for 256
    std::uint8_t height;
    std::uint8_t colours;
    std::uint8_t reserved;
    std::uint16_t planes;
    std::uint16_t bit_count;
    std::uint32_t bytes;
    std::uint16_t icon_id;
};
#pragma pack(pop)

TEST_F(ProgramResources, IconHoldsEachSize) {
    // Qt takes the resource of this name for its windows too.
    const std::string group = resource(L"IDI_ICON1", ICON_GROUP);
    ASSERT_GE(group.size(), sizeof(IconGroupHeader));
    const auto* header = reinterpret_cast<const IconGroupHeader*>(group.data());
    ASSERT_EQ(group.size(), sizeof(IconGroupHeader) + header->count * sizeof(IconGroupEntry));
    const auto* entries = reinterpret_cast<const IconGroupEntry*>(header + 1);

    std::set<int> sizes;
    for (int i = 0; i < header->count; ++i) {
        const IconGroupEntry& entry = entries[i];
        const int size = entry.width == 0 ? 256 : entry.width;
        EXPECT_EQ(entry.height == 0 ? 256 : entry.height, size);
        EXPECT_EQ(entry.bit_count, 32) << size << " px";
        EXPECT_EQ(resource(MAKEINTRESOURCEW(entry.icon_id), ICON).size(), entry.bytes) << size << " px";
        sizes.insert(size);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 256}));
}

// One text of the version's string table, in the table's own language.
std::wstring version_text(const std::vector<BYTE>& info, const std::wstring& name) {
    struct Translation {
        WORD language;
        WORD code_page;
    }* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof(Translation))
        return L"<no translation>";
    wchar_t key[64];
    swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->code_page);
    wchar_t* text = nullptr;
    if (!VerQueryValueW(info.data(), (key + name).c_str(), reinterpret_cast<void**>(&text), &length)) return L"<none>";
    return std::wstring(text, length > 0 ? length - 1 : 0);
}

std::string utf8(const std::wstring& text) {
    std::string out(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr),
                    '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                        static_cast<int>(out.size()), nullptr, nullptr);
    return out;
}

TEST(ProgramVersion, IsTheProjectVersionWithTheProgramsNames) {
    const std::wstring path = program_path();
    std::vector<BYTE> info(GetFileVersionInfoSizeW(path.c_str(), nullptr));
    ASSERT_FALSE(info.empty()) << "no version resource, error " << GetLastError();
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers.rfind(VELMORA_VERSION ".", 0), 0u) << numbers;
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    const struct {
        const wchar_t* name;
        std::wstring text;
    } texts[] = {
        {L"ProductName", L"Velmora"},
        {L"FileDescription", L"Velmora - バックアップツール"},
        {L"FileVersion", L"" VELMORA_VERSION},
        {L"ProductVersion", L"" VELMORA_VERSION},
        {L"OriginalFilename", L"velmora.exe"},
    };
    for (const auto& [name, text] : texts) EXPECT_EQ(utf8(version_text(info, name)), utf8(text)) << utf8(name);
    // For the reader of the test's output: what the file's Properties show.
    std::cout << "velmora.exe version " << numbers << ", " << utf8(version_text(info, L"ProductName")) << " "
              << utf8(version_text(info, L"ProductVersion")) << ", "
              << utf8(version_text(info, L"LegalCopyright")) << "\n";
}

TEST_F(ProgramResources, ManifestDeclaresWhatWindowsShouldNotGuess) {
    const std::string manifest = resource(MAKEINTRESOURCEW(1), MANIFEST);
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    const char* settings[] = {
        R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
        // Windows 10 and 11
        R"(<supportedOS Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"/>)",
        R"(<longPathAware [^>]*>true</longPathAware>)",
        R"(<dpiAwareness [^>]*>PerMonitorV2</dpiAwareness>)",
        R"(<activeCodePage [^>]*>UTF-8</activeCodePage>)",
    };
    for (const char* setting : settings)
        EXPECT_TRUE(std::regex_search(manifest, std::regex(setting))) << setting;
}

TEST(ProgramManifest, MakesTheAnsiCodePageUtf8) {
    // Narrow calls (the C runtime's, FormatMessageA) then speak UTF-8
    // whatever the system's code page.
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}

}  // namespace
