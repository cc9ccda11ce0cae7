// The release files as a user or an installer meets them: the version resource of both OCX
// files, the stripped release OCX and its debug file, the CAB of the page's code download with
// its INF (read with the system's cabinet and INF readers), and the example page's codebase.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <setupapi.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TolvaneVersion.h"
#include "control/TolvaneIds.h"
#include "tests/control/OcxTestSupport.h"
#include "tests/support/WinePath.h"

namespace {

using tolvane::test::WindowsPathFromUnix;

std::wstring ReleaseFile(const char* name) {
    return WindowsPathFromUnix(std::string(TOLVANE_RELEASE_UNIX_DIR) + "/" + name);
}

std::vector<uint8_t> ReadAll(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

const std::wstring kVersion = L"" TOLVANE_VERSION_TEXT;

// The version resource of one file, read as Explorer's Details page reads it.
class VersionInfo {
public:
    explicit VersionInfo(const std::wstring& path) {
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        if (size == 0)
            return;
        data_.resize(size);
        if (!GetFileVersionInfoW(path.c_str(), 0, size, data_.data()))
            data_.clear();
    }
    bool Loaded() const { return !data_.empty(); }

    const VS_FIXEDFILEINFO* Fixed() const {
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data_.data(), L"\\", &value, &length) ||
            length < sizeof(VS_FIXEDFILEINFO))
            return nullptr;
        return static_cast<const VS_FIXEDFILEINFO*>(value);
    }

    // false when the value is missing; `text` is empty for a value without text.
    bool String(const wchar_t* name, std::wstring& text) const {
        std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data_.data(), key.c_str(), &value, &length))
            return false;
        text = length > 0 ? std::wstring(static_cast<const wchar_t*>(value)) : std::wstring();
        return true;
    }

private:
    std::vector<uint8_t> data_;
};

struct VersionCase {
    const char* file;
};

class OcxVersionResource : public testing::TestWithParam<VersionCase> {};

// Both the OCX the tests use and the release OCX carry the project's version and every string a
// setup tool or Explorer reads, including the OLESelfRegister mark.
TEST_P(OcxVersionResource, CarriesTheProjectVersionAndItsStrings) {
    std::wstring path = std::string(GetParam().file) == "built"
                            ? WindowsPathFromUnix(TOLVANE_OCX_UNIX_PATH)
                            : ReleaseFile("Tolvane.ocx");
    VersionInfo info(path);
    ASSERT_TRUE(info.Loaded()) << "no version resource";

    const VS_FIXEDFILEINFO* fixed = info.Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS,
              static_cast<DWORD>(MAKELONG(TOLVANE_VERSION_MINOR, TOLVANE_VERSION_MAJOR)));
    EXPECT_EQ(fixed->dwFileVersionLS,
              static_cast<DWORD>(MAKELONG(TOLVANE_VERSION_TWEAK, TOLVANE_VERSION_PATCH)));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    const struct {
        const wchar_t* name;
        std::wstring expected;
    } strings[] = {
        {L"FileVersion", kVersion},    {L"ProductVersion", kVersion},
        {L"ProductName", L"Tolvane"},  {L"FileDescription", L"Tolvane event player control"},
        {L"InternalName", L"Tolvane"}, {L"OriginalFilename", L"Tolvane.ocx"},
        {L"OLESelfRegister", L""},
    };
    for (const auto& s : strings) {
        std::wstring text;
        ASSERT_TRUE(info.String(s.name, text)) << "missing " << testing::PrintToString(s.name);
        EXPECT_EQ(text, s.expected) << testing::PrintToString(s.name);
    }
    std::wstring copyright;
    ASSERT_TRUE(info.String(L"LegalCopyright", copyright));
    EXPECT_NE(copyright.find(L"Tolvane"), std::wstring::npos);
}

INSTANTIATE_TEST_SUITE_P(BothFiles, OcxVersionResource,
                         testing::Values(VersionCase{"built"}, VersionCase{"release"}),
                         [](const testing::TestParamInfo<VersionCase>& info) {
                             return std::string(info.param.file);
                         });

// The section names of a PE file, long names resolved through the COFF string table; every read
// is checked against the file's size. Empty when the file is not a PE image.
std::vector<std::pair<std::string, std::vector<uint8_t>>>
Sections(const std::vector<uint8_t>& file) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    auto u32 = [&](size_t at) -> uint32_t {
        uint32_t v = 0;
        if (at + 4 <= file.size())
            std::memcpy(&v, &file[at], 4);
        return v;
    };
    auto u16 = [&](size_t at) -> uint16_t {
        uint16_t v = 0;
        if (at + 2 <= file.size())
            std::memcpy(&v, &file[at], 2);
        return v;
    };
    if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z')
        return out;
    const size_t pe = u32(0x3c);
    if (pe + 24 > file.size() || u32(pe) != 0x00004550)
        return out;
    const size_t coff = pe + 4;
    const size_t count = u16(coff + 2);
    const size_t symbols = u32(coff + 8);
    const size_t symbolCount = u32(coff + 12);
    const size_t strings = symbols + symbolCount * 18;
    size_t header = coff + 20 + u16(coff + 16);
    for (size_t i = 0; i < count; ++i, header += 40) {
        if (header + 40 > file.size())
            break;
        std::string name(reinterpret_cast<const char*>(&file[header]),
                         strnlen(reinterpret_cast<const char*>(&file[header]), 8));
        if (!name.empty() && name[0] == '/' && symbols != 0) {
            size_t at = strings + std::strtoul(name.c_str() + 1, nullptr, 10);
            name.clear();
            while (at < file.size() && file[at] != 0)
                name.push_back(static_cast<char>(file[at++]));
        }
        const size_t rawSize = u32(header + 16);
        const size_t rawAt = u32(header + 20);
        std::vector<uint8_t> raw;
        if (rawAt <= file.size() && rawSize <= file.size() - rawAt)
            raw.assign(file.begin() + rawAt, file.begin() + rawAt + rawSize);
        out.emplace_back(name, raw);
    }
    return out;
}

uint32_t Crc32(const std::vector<uint8_t>& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The release OCX holds no debug information; its .gnu_debuglink names the debug file beside it
// with that file's CRC, and the debug file holds what was taken out.
TEST(ReleaseOcx, IsStrippedAndLinksItsDebugFile) {
    const std::vector<uint8_t> ocx = ReadAll(ReleaseFile("Tolvane.ocx"));
    const std::vector<uint8_t> debug = ReadAll(ReleaseFile("Tolvane.ocx.debug"));
    ASSERT_FALSE(ocx.empty());
    ASSERT_FALSE(debug.empty());
    std::cout << "release OCX: " << ocx.size() << " bytes, debug file: " << debug.size()
              << " bytes\n";

    const auto sections = Sections(ocx);
    ASSERT_FALSE(sections.empty());
    const std::vector<uint8_t>* link = nullptr;
    for (const auto& [name, raw] : sections) {
        EXPECT_NE(name.rfind(".debug_", 0), 0u) << name << " left in the release OCX";
        if (name == ".gnu_debuglink")
            link = &raw;
    }
    ASSERT_NE(link, nullptr) << "no .gnu_debuglink";
    const std::string linked(reinterpret_cast<const char*>(link->data()),
                             strnlen(reinterpret_cast<const char*>(link->data()), link->size()));
    EXPECT_EQ(linked, "Tolvane.ocx.debug");
    const size_t crcAt = (linked.size() + 1 + 3) & ~size_t(3);
    ASSERT_LE(crcAt + 4, link->size());
    uint32_t crc = 0;
    std::memcpy(&crc, link->data() + crcAt, 4);
    EXPECT_EQ(crc, Crc32(debug));

    bool debugInfo = false;
    for (const auto& section : Sections(debug))
        debugInfo = debugInfo || section.first == ".debug_info";
    EXPECT_TRUE(debugInfo) << "the debug file holds no .debug_info";
}

// A page's code download fetches the control: it stays under a megabyte, for each platform.
TEST(ReleaseOcx, IsUnderAMegabyte) {
    const std::vector<uint8_t> ocx = ReadAll(ReleaseFile("Tolvane.ocx"));
    ASSERT_FALSE(ocx.empty());
    EXPECT_LT(ocx.size(), 1000000u);
}

// The value of an INF line (its fields joined by commas) as the system's INF reader gives it.
std::wstring InfValue(HINF inf, const wchar_t* section, const wchar_t* key) {
    INFCONTEXT line;
    if (!SetupFindFirstLineW(inf, section, key, &line))
        return L"(missing)";
    wchar_t text[512];
    DWORD needed = 0;
    if (!SetupGetLineTextW(&line, nullptr, nullptr, nullptr, text, ARRAYSIZE(text), &needed))
        return L"(unreadable)";
    return text;
}

// The INF that the browser's code download reads: its sections and values as the system's INF
// reader sees them, naming the control's class and the OCX's own version.
TEST(CodeDownloadPackage, InfNamesTheControlAndItsVersion) {
    HINF inf =
        SetupOpenInfFileW(ReleaseFile("Tolvane.inf").c_str(), nullptr, INF_STYLE_WIN4, nullptr);
    ASSERT_NE(inf, INVALID_HANDLE_VALUE) << GetLastError();

    wchar_t clsid[64];
    ASSERT_GT(StringFromGUID2(tolvane::CLSID_Tolvane, clsid, ARRAYSIZE(clsid)), 0);
    VersionInfo info(ReleaseFile("Tolvane.ocx"));
    const VS_FIXEDFILEINFO* fixed = info.Fixed();
    ASSERT_NE(fixed, nullptr);
    const std::wstring fileVersion = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"," +
                                     std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"," +
                                     std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"," +
                                     std::to_wstring(LOWORD(fixed->dwFileVersionLS));
#ifdef _WIN64
    const wchar_t* fileKey = L"file-win32-x64";
#else
    const wchar_t* fileKey = L"file-win32-x86";
#endif

    EXPECT_EQ(InfValue(inf, L"version", L"signature"), L"$CHICAGO$");
    EXPECT_EQ(InfValue(inf, L"Add.Code", L"Tolvane.ocx"), L"Tolvane.ocx");
    EXPECT_EQ(InfValue(inf, L"Tolvane.ocx", fileKey), L"thiscab");
    EXPECT_EQ(InfValue(inf, L"Tolvane.ocx", L"clsid"), clsid);
    EXPECT_EQ(InfValue(inf, L"Tolvane.ocx", L"FileVersion"), fileVersion);
    EXPECT_EQ(InfValue(inf, L"Tolvane.ocx", L"RegisterServer"), L"yes");
    SetupCloseInfFile(inf);
}

struct CabinetWalk {
    std::wstring into;
    std::set<std::wstring> names;
};

UINT CALLBACK OnCabinetFile(PVOID context, UINT notification, UINT_PTR param1, UINT_PTR) {
    auto* walk = static_cast<CabinetWalk*>(context);
    if (notification == SPFILENOTIFY_FILEINCABINET) {
        auto* file = reinterpret_cast<FILE_IN_CABINET_INFO_W*>(param1);
        walk->names.insert(file->NameInCabinet);
        std::wstring target = walk->into + L"\\" + file->NameInCabinet;
        if (target.size() >= ARRAYSIZE(file->FullTargetName))
            return FILEOP_SKIP;
        wcscpy(file->FullTargetName, target.c_str());
        return FILEOP_DOIT;
    }
    return NO_ERROR;
}

// The CAB holds exactly the OCX and the INF, and the OCX in it is the release OCX byte for byte.
TEST(CodeDownloadPackage, CabinetHoldsExactlyTheReleaseOcxAndTheInf) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    CabinetWalk walk;
    walk.into = std::wstring(temp) + L"tolvane-cab-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(walk.into.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);

    ASSERT_TRUE(SetupIterateCabinetW(ReleaseFile("Tolvane.cab").c_str(), 0, OnCabinetFile, &walk))
        << GetLastError();
    EXPECT_EQ(walk.names, (std::set<std::wstring>{L"Tolvane.ocx", L"Tolvane.inf"}));

    const std::vector<uint8_t> packed = ReadAll(walk.into + L"\\Tolvane.ocx");
    const std::vector<uint8_t> release = ReadAll(ReleaseFile("Tolvane.ocx"));
    ASSERT_FALSE(release.empty());
    EXPECT_TRUE(packed == release) << "the OCX in the CAB differs from the release OCX";
    EXPECT_TRUE(ReadAll(walk.into + L"\\Tolvane.inf") == ReadAll(ReleaseFile("Tolvane.inf")));

    DeleteFileW((walk.into + L"\\Tolvane.ocx").c_str());
    DeleteFileW((walk.into + L"\\Tolvane.inf").c_str());
    RemoveDirectoryW(walk.into.c_str());
}

// The example page asks the browser for this version of the control from the CAB.
TEST(CodeDownloadPackage, ExamplePageCodebaseNamesTheVersion) {
    std::ifstream file(
        WindowsPathFromUnix(std::string(TOLVANE_SOURCE_UNIX_DIR) + "/examples/player.html")
            .c_str());
    std::stringstream page;
    page << file.rdbuf();
    ASSERT_FALSE(page.str().empty());
    std::string version = TOLVANE_VERSION_TEXT;
    for (char& c : version)
        c = c == '.' ? ',' : c;
    EXPECT_NE(page.str().find("codebase=\"Tolvane.cab#version=" + version + "\""),
              std::string::npos)
        << "expected codebase=\"Tolvane.cab#version=" << version << "\"";
}

} // namespace

namespace {

// Every Windows tool tells the project's version.
TEST(ToolVersion, WindowsToolsPrintTheProjectVersion) {
    const struct {
        const char* name;
        const char* path;
    } tools[] = {
        {"tolvane-host", TOLVANE_HOST_UNIX_PATH},
        {"maketypelib", TOLVANE_MAKETYPELIB_UNIX_PATH},
    };
    for (const auto& tool : tools) {
        std::string output;
        int code = tolvane::test::RunProgram(
            L"\"" + WindowsPathFromUnix(tool.path) + L"\" --version", &output, 60000);
        EXPECT_EQ(code, 0) << tool.name;
        // Text-mode standard output: the line ends in CR LF.
        EXPECT_EQ(output, std::string(tool.name) + " " TOLVANE_VERSION_TEXT "\r\n") << tool.name;
    }
}

} // namespace
