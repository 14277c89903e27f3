// Loading DLLs from one folder on the Windows versions that wine cannot act
// as: one without AddDllDirectory (XP, Vista, 7 without KB2533623), one that
// has it and still refuses the LOAD_LIBRARY_SEARCH_* flags, and one that
// understands them; and what a Port.dll that does not load is said to be.
// Through the seam of the system calls.
#include "Win32Libraries.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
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
    DWORD loadError = 0;  // every load fails with it when set
    bool fileThere = false;
    std::wstring program = L"C:\\Users\\Zoë\\Downloads\\vorlan\\ostrel1.exe";
    std::vector<Load> loads;
    std::vector<std::wstring> looked;  // the paths whose file was looked for
};
FakeWindows fake;

const auto library = reinterpret_cast<HMODULE>(0x10000000);

HMODULE WINAPI loadLibraryEx(LPCWSTR name, HANDLE, DWORD flags)
{
    fake.loads.push_back({name, flags});
    const DWORD searchFlags = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                              LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
    if ((flags & searchFlags) != 0 && fake.refusesSearchFlags) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (fake.loadError != 0) {
        SetLastError(fake.loadError);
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

bool fileExists(const wchar_t* path)
{
    fake.looked.emplace_back(path);
    return fake.fileThere;
}

const portlib::Win32Calls calls{loadLibraryEx, hasSearchFlags, moduleFileName, systemDirectory, fileExists};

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

// Port.dll by its full path beside the program on every Windows: the
// system folder, which LOAD_LIBRARY_SEARCH_DEFAULT_DIRS would also search
// for it, may hold another program's Port.dll.
TEST_P(LoadFromOneFolder, ByTheFullPathWithTheSearchFlagsWhereUnderstood)
{
    const portlib::Result<HMODULE> loaded = portlib::loadBesideProgram(L"Port.dll", calls);
    ASSERT_TRUE(loaded) << loaded.error().view();
    EXPECT_EQ(*loaded, library);
    EXPECT_EQ(fake.loads, GetParam().besideProgram);
    fake.loads.clear();
    const portlib::Result<HMODULE> system = portlib::loadFromSystem(L"oleacc.dll", calls);
    ASSERT_TRUE(system) << system.error().view();
    EXPECT_EQ(*system, library);
    EXPECT_EQ(fake.loads, GetParam().fromSystem);
}

const std::wstring portPath = L"C:\\Users\\Zoë\\Downloads\\vorlan\\Port.dll";
const std::wstring oleaccPath = L"C:\\WINDOWS\\system32\\oleacc.dll";
const Load besideByFlags{portPath, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32};
const Load besideAltered{portPath, LOAD_WITH_ALTERED_SEARCH_PATH};
const Load systemByFlags{oleaccPath, LOAD_LIBRARY_SEARCH_SYSTEM32};
const Load systemAltered{oleaccPath, LOAD_WITH_ALTERED_SEARCH_PATH};

INSTANTIATE_TEST_SUITE_P(Windows, LoadFromOneFolder, testing::Values(
    Case{"8 and later, 7 with KB2533623", true, false, {besideByFlags}, {systemByFlags}},
    Case{"XP, Vista, 7 without KB2533623", false, false, {besideAltered}, {systemAltered}},
    Case{"AddDllDirectory there, the flags refused", true, true, {besideByFlags, besideAltered},
         {systemByFlags, systemAltered}}));

// A Port.dll that does not load is named by its full path, with why:
// Windows says "Module not found" both when it is missing and when a DLL
// that it imports is, and names neither. It is not looked for anywhere else.
struct Failure {
    const char* what;
    DWORD error;
    bool fileThere;
    std::string_view before, after;  // the message around the full path
};

// Why Port.dll did not load.
std::string failedLoad(bool hasAddDllDirectory, DWORD error, bool fileThere)
{
    fake = FakeWindows{};
    fake.hasAddDllDirectory = hasAddDllDirectory;
    fake.loadError = error;
    fake.fileThere = fileThere;
    const portlib::Result<HMODULE> loaded = portlib::loadBesideProgram(L"Port.dll", calls);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(fake.loads, std::vector<Load>{hasAddDllDirectory ? besideByFlags : besideAltered});
    return loaded ? std::string() : std::string(loaded.error().view());
}

const std::string portPathText = "C:\\Users\\Zoë\\Downloads\\vorlan\\Port.dll";

TEST(LoadFromOneFolder, APortDllThatDoesNotLoadIsNamedWithWhy)
{
    const Failure failures[] = {
        {"missing",              ERROR_MOD_NOT_FOUND,  false, "not found beside the program: there is no ", " (error 126)"},
        {"missing, by its path", ERROR_PATH_NOT_FOUND, false, "not found beside the program: there is no ", " (error 3)"},
        {"its library missing",  ERROR_MOD_NOT_FOUND,  true,  "", " is there, but a library it needs is missing (error 126)"},
        {"its function missing", ERROR_PROC_NOT_FOUND, true,  "", " is there, but a library it needs lacks a function that it imports (error 127)"},
        {"not a 32-bit DLL",     ERROR_BAD_EXE_FORMAT, true,  "", ", or a library it needs, is not a 32-bit Windows DLL (error 193)"},
    };
    for (const Failure& failure : failures) {
        for (const bool hasAddDllDirectory : {true, false}) {
            SCOPED_TRACE(failure.what);
            EXPECT_EQ(failedLoad(hasAddDllDirectory, failure.error, failure.fileThere),
                      std::string(failure.before) + portPathText + std::string(failure.after));
            EXPECT_EQ(fake.looked, std::vector<std::wstring>{portPath});
        }
    }
}

// Any other error: the path, then what Windows said, in its own words.
TEST(LoadFromOneFolder, APortDllThatDoesNotLoadOtherwiseIsNamedWithWindowsWords)
{
    const std::string message = failedLoad(true, ERROR_ACCESS_DENIED, true);
    EXPECT_TRUE(message.starts_with(portPathText + ": ")) << message;
    EXPECT_TRUE(message.ends_with(" (error 5)")) << message;
    EXPECT_GT(message.size(), portPathText.size() + 2 + 10) << message;
}

// A system DLL that does not load: its full path, then what Windows said.
TEST(LoadFromOneFolder, ASystemDllThatDoesNotLoadIsNamedWithWindowsWords)
{
    fake = FakeWindows{};
    fake.loadError = ERROR_MOD_NOT_FOUND;
    const portlib::Result<HMODULE> loaded = portlib::loadFromSystem(L"uiautomationcore.dll", calls);
    ASSERT_FALSE(loaded);
    const std::string_view message = loaded.error().view();
    EXPECT_TRUE(message.starts_with("C:\\WINDOWS\\system32\\uiautomationcore.dll: ")) << message;
    EXPECT_TRUE(message.ends_with(" (error 126)")) << message;
}

// Windows XP cuts the program's path without a word when it is too long:
// a cut path would name another folder, so nothing is loaded.
TEST(LoadFromOneFolder, AProgramPathTooLongLoadsNothing)
{
    fake = FakeWindows{};
    fake.hasAddDllDirectory = false;
    fake.program = L"C:\\" + std::wstring(40000, L'x') + L"\\ostrel1.exe";
    const portlib::Result<HMODULE> loaded = portlib::loadBesideProgram(L"Port.dll", calls);
    ASSERT_FALSE(loaded);
    const std::string_view message = loaded.error().view();
    EXPECT_TRUE(message.starts_with("the program's own folder cannot be told: ")) << message;
    EXPECT_TRUE(message.ends_with(" (error 206)")) << message;
    EXPECT_TRUE(fake.loads.empty());
}

// On the Windows that runs the test: the DLL loaded from the system folder
// is the system folder's own.
TEST(LoadFromSystem, LoadsTheSystemFoldersCopy)
{
    const portlib::Result<HMODULE> oleacc = portlib::loadFromSystem(L"oleacc.dll");
    ASSERT_TRUE(oleacc) << oleacc.error().view();
    std::wstring loaded(MAX_PATH, L'\0');
    loaded.resize(GetModuleFileNameW(*oleacc, loaded.data(), MAX_PATH));
    std::wstring system(MAX_PATH, L'\0');
    system.resize(GetSystemDirectoryW(system.data(), MAX_PATH));
    EXPECT_EQ(CompareStringOrdinal(loaded.data(), static_cast<int>(system.size()), system.data(),
                                   static_cast<int>(system.size()), TRUE),
              CSTR_EQUAL);
    FreeLibrary(*oleacc);
}

}  // namespace
