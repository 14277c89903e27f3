// The Port library on Windows: Port.dll from the program's own folder (see
// Win32Libraries.h), and the loading of DLLs from one folder that it needs.
// The current folder and PATH, which the ordinary search also tries, are
// never searched, so that a Port.dll planted in either is never loaded.
#include "Loader.h"
#include "SystemMessage.h"
#include "SystemText.h"
#include "Win32Libraries.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace portlib {
namespace {

// A function of kernel32 that older Windows lack, or null. GetFileAttributesW
// and SetDllDirectoryW are on XP SP3 too, but are looked up as well: the
// import tables are checked against a list of what XP SP3 exports
// (tests/win32/xp-sp3-exports.txt) that does not name them yet.
template <typename Function>
Function kernel32Function(const char* name)
{
    return functionIn<Function>(GetModuleHandleW(L"kernel32.dll"), name);
}

bool kernelHasAddDllDirectory() { return kernel32Function<FARPROC>("AddDllDirectory") != nullptr; }

bool fileExists(const wchar_t* path)
{
    static const auto attributes = kernel32Function<DWORD(WINAPI*)(LPCWSTR)>("GetFileAttributesW");
    if (attributes == nullptr) return false;
    const DWORD found = attributes(path);
    return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Longest path Windows names, with its terminating null.
using Path = std::array<wchar_t, 32768>;

// `name` put after the first `length` characters of `folder`, which end
// without a separator; false when the path would be too long.
bool join(Path& folder, std::size_t length, std::wstring_view name)
{
    if (length + 1 + name.size() >= folder.size()) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    folder[length] = L'\\';
    std::copy(name.begin(), name.end(), folder.data() + length + 1);
    folder[length + 1 + name.size()] = L'\0';
    return true;
}

// The full path of `name` beside the running .exe; false, with
// GetLastError() set, when the program's folder cannot be told.
bool besideProgram(const Win32Calls& calls, const wchar_t* name, Path& path)
{
    const DWORD length = calls.moduleFileName(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // Windows XP cuts a path too long for the buffer without saying so.
    if (length == 0 || length >= path.size() - 1) {
        if (length != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::size_t folder = length;
    while (folder > 0 && path[folder - 1] != L'\\' && path[folder - 1] != L'/') --folder;
    if (folder == 0) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    return join(path, folder - 1, name);
}

// The full path of `name` in the system folder, as besideProgram.
bool inSystemFolder(const Win32Calls& calls, const wchar_t* name, Path& path)
{
    const UINT length = calls.systemDirectory(path.data(), static_cast<UINT>(path.size()));
    if (length == 0 || length >= path.size()) {
        if (length != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return join(path, length, name);
}

// Loads the DLL at its full `path`. What it imports is looked for where the
// LOAD_LIBRARY_SEARCH_* `flags` say, where Windows has them and takes them;
// else beside it, then in the system folder (LOAD_WITH_ALTERED_SEARCH_PATH).
HMODULE loadByFullPath(const Win32Calls& calls, const wchar_t* path, DWORD flags)
{
    if (calls.hasSearchFlags()) {
        HMODULE library = calls.loadLibraryEx(path, nullptr, flags);
        if (library != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return library;
    }
    return calls.loadLibraryEx(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

ErrorText systemMessage(DWORD code, std::wstring_view file)
{
    std::array<wchar_t, ErrorText::capacity> message{};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        message.data(), static_cast<DWORD>(message.size()), nullptr);
    std::array<wchar_t, ErrorText::capacity> filled{};
    std::size_t used = 0;
    // Cut where it fills the room, as an ErrorText is.
    text::fillInserts(text::trimmedMessage(std::wstring_view(message.data(), length)), file,
                      [&filled, &used](std::wstring_view piece) {
                          const std::size_t fits = std::min(piece.size(), filled.size() - used);
                          std::copy_n(piece.data(), fits, filled.data() + used);
                          used += fits;
                      });

    const ErrorText text = fromSystemText({filled.data(), used});
    return ErrorText(text.empty() ? std::string_view("unknown error") : text.view(), " (error ", code, ")");
}

namespace {

// Why the DLL at `path` did not load, with the path: Windows gives "Module
// not found" both for a DLL that is not there and for one that is there but
// imports from one that is not, and names neither.
ErrorText loadError(const Win32Calls& calls, const wchar_t* path, DWORD code)
{
    const ErrorText file = fromSystemText(path);
    const ErrorText number(" (error ", code, ")");
    const bool there = calls.fileExists(path);
    if (!there && (code == ERROR_MOD_NOT_FOUND || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND))
        return ErrorText("not found beside the program: there is no ", file, number);
    if (there && code == ERROR_MOD_NOT_FOUND)
        return ErrorText(file, " is there, but a library it needs is missing", number);
    if (there && code == ERROR_PROC_NOT_FOUND)
        return ErrorText(file, " is there, but a library it needs lacks a function that it imports", number);
    if (there && code == ERROR_BAD_EXE_FORMAT)
        return ErrorText(file, ", or a library it needs, is not a 32-bit Windows DLL", number);
    return ErrorText(file, ": ", systemMessage(code, path));
}

}  // namespace

const Win32Calls& systemCalls()
{
    static const Win32Calls calls{LoadLibraryExW, kernelHasAddDllDirectory, GetModuleFileNameW, GetSystemDirectoryW,
                                  fileExists};
    return calls;
}

void keepCurrentFolderOutOfDllSearch()
{
    if (const auto setDllDirectory = kernel32Function<BOOL(WINAPI*)(LPCWSTR)>("SetDllDirectoryW")) setDllDirectory(L"");
}

Result<HMODULE> loadBesideProgram(const wchar_t* name, const Win32Calls& calls)
{
    Path path{};
    if (!besideProgram(calls, name, path))
        return ErrorText("the program's own folder cannot be told: ", systemMessage(GetLastError()));
    return loadAtPath(path.data(), calls);
}

Result<HMODULE> loadAtPath(const wchar_t* path, const Win32Calls& calls)
{
    HMODULE library = loadByFullPath(calls, path, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) return loadError(calls, path, GetLastError());
    return library;
}

Result<HMODULE> loadFromSystem(const wchar_t* name, const Win32Calls& calls)
{
    Path path{};
    if (!inSystemFolder(calls, name, path))
        return ErrorText("the system folder cannot be told: ", systemMessage(GetLastError()));
    HMODULE library = loadByFullPath(calls, path.data(), LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) {
        const DWORD code = GetLastError();
        return ErrorText(fromSystemText(path.data()), ": ", systemMessage(code, path.data()));
    }
    return library;
}

std::string_view SystemLoader::fileName() const { return "Port.dll"; }

// Never freed: the module stays loaded until the program ends.
Result<void*> SystemLoader::load()
{
    const Result<HMODULE> library = loadBesideProgram(L"Port.dll");
    if (!library) return library.error();
    return static_cast<void*>(*library);
}

Result<void*> SystemLoader::lookUp(void* library, const char* name)
{
    FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
    if (address == nullptr) return systemMessage(GetLastError());
    return reinterpret_cast<void*>(address);
}

}  // namespace portlib
