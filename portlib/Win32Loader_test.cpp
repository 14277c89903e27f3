// Loading DLLs from one folder on the Windows versions that wine cannot act
// as: one without AddDllDirectory (XP, Vista, 7 without KB2533623), one that
// has it and still refuses the LOAD_LIBRARY_SEARCH_* flags, and one that
// understands them. Through the seam of the system calls.
#include "Win32Libraries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Load {
    std::wstring name;
    DWORD flags;
    bool operator==(const Load&) const = default;
};

void PrintTo(const Load& load, std::ostream* out)
{
    *out << '"' << std::string(load.name.begin(), load.name.end()) << "\" flags 0x" << std::hex << load.flags;
}

// What the fake Windows is and what it was asked.
struct FakeWindows {
    bool hasAddDllDirectory = true;
    bool refusesSearchFlags = false;
    DWORD missingFileError = 0;  // every load fails with it when set
    std::wstring program = L"C:\\Users\\Zoë\\Downloads\\vorlan\\ostrel1.exe";
    std::vector<Load> loads;
};
FakeWindows fake;

const auto library = reinterpret_cast<HMODULE>(0x10000000);

HMODULE WINAPI loadLibraryEx(LPCWSTR name, HANDLE, DWORD flags)
{
    fake.loads.push_back({name, flags});
    const DWORD searchFlags = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                              LOAD_LIBRARY_SEARCH_APPLICATION_DIR;
    if ((flags & searchFlags) != 0 && fake.refusesSearchFlags) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (fake.missingFileError != 0) {
        SetLastError(fake.missingFileError);
        return nullptr;
    }
    return library;
}

bool hasSearchFlags() { return fake.hasAddDllDirectory; }

// As Windows XP does: a path too long for the buffer is cut, unterminated.
DWORD WINAPI moduleFileName(HMODULE, LPWSTR buffer, DWORD size)
{
    const auto length = std::min<std::size_t>(fake.program.size(), size);
    std::copy_n(fake.program.data(), length, buffer);
    if (length < size) buffer[length] = L'\0';
    return static_cast<DWORD>(length);
}

UINT WINAPI systemDirectory(LPWSTR buffer, UINT size)
{
    const std::wstring folder = L"C:\\WINDOWS\\system32";
    if (folder.size() >= size) return static_cast<UINT>(folder.size() + 1);
    std::copy(folder.begin(), folder.end(), buffer);
    buffer[folder.size()] = L'\0';
    return static_cast<UINT>(folder.size());
}

const portlib::Win32Calls calls{loadLibraryEx, hasSearchFlags, moduleFileName, systemDirectory};

struct Case {
    const char* windows;
    bool hasAddDllDirectory;
    bool refusesSearchFlags;
    std::vector<Load> besideProgram;
    std::vector<Load> fromSystem;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.windows; }

class LoadFromOneFolder : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        fake = FakeWindows{};
        fake.hasAddDllDirectory = GetParam().hasAddDllDirectory;
        fake.refusesSearchFlags = GetParam().refusesSearchFlags;
    }
};

TEST_P(LoadFromOneFolder, ByTheSearchFlagsWhereUnderstoodElseByTheFullPath)
{
    EXPECT_EQ(portlib::loadBesideProgram(L"Port.dll", calls), library);
    EXPECT_EQ(fake.loads, GetParam().besideProgram);
    fake.loads.clear();
    EXPECT_EQ(portlib::loadFromSystem(L"oleacc.dll", calls), library);
    EXPECT_EQ(fake.loads, GetParam().fromSystem);
}

const Load besideByFlags{L"Port.dll", LOAD_LIBRARY_SEARCH_DEFAULT_DIRS};
const Load besideByPath{L"C:\\Users\\Zoë\\Downloads\\vorlan\\Port.dll", 0};
const Load systemByFlags{L"oleacc.dll", LOAD_LIBRARY_SEARCH_SYSTEM32};
const Load systemByPath{L"C:\\WINDOWS\\system32\\oleacc.dll", 0};

INSTANTIATE_TEST_SUITE_P(Windows, LoadFromOneFolder, testing::Values(
    Case{"8 and later, 7 with KB2533623", true, false, {besideByFlags}, {systemByFlags}},
    Case{"XP, Vista, 7 without KB2533623", false, false, {besideByPath}, {systemByPath}},
    Case{"AddDllDirectory there, the flags refused", true, true, {besideByFlags, besideByPath},
         {systemByFlags, systemByPath}}));

// A DLL that is not there is not looked for anywhere else: no bare name
// reaches the ordinary search, and the caller gets what Windows said.
TEST(LoadFromOneFolder, AMissingDllGivesWindowsErrorAndNoOtherSearch)
{
    for (const bool hasAddDllDirectory : {true, false}) {
        fake = FakeWindows{};
        fake.hasAddDllDirectory = hasAddDllDirectory;
        fake.missingFileError = ERROR_MOD_NOT_FOUND;
        EXPECT_EQ(portlib::loadBesideProgram(L"Port.dll", calls), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
        EXPECT_EQ(fake.loads, std::vector<Load>{hasAddDllDirectory ? besideByFlags : besideByPath});
    }
}

// Windows XP cuts the program's path without a word when it is too long:
// a cut path would name another folder, so nothing is loaded.
TEST(LoadFromOneFolder, AProgramPathTooLongLoadsNothing)
{
    fake = FakeWindows{};
    fake.hasAddDllDirectory = false;
    fake.program = L"C:\\" + std::wstring(40000, L'x') + L"\\ostrel1.exe";
    EXPECT_EQ(portlib::loadBesideProgram(L"Port.dll", calls), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_TRUE(fake.loads.empty());
}

// On the Windows that runs the test: the DLL loaded from the system folder
// is the system folder's own.
TEST(LoadFromSystem, LoadsTheSystemFoldersCopy)
{
    HMODULE oleacc = portlib::loadFromSystem(L"oleacc.dll");
    ASSERT_NE(oleacc, nullptr) << GetLastError();
    std::wstring loaded(MAX_PATH, L'\0');
    loaded.resize(GetModuleFileNameW(oleacc, loaded.data(), MAX_PATH));
    std::wstring system(MAX_PATH, L'\0');
    system.resize(GetSystemDirectoryW(system.data(), MAX_PATH));
    EXPECT_EQ(CompareStringOrdinal(loaded.data(), static_cast<int>(system.size()), system.data(),
                                   static_cast<int>(system.size()), TRUE),
              CSTR_EQUAL);
    FreeLibrary(oleacc);
}

}  // namespace
