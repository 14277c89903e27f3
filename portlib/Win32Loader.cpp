// The Port library on Windows: Port.dll from the program's own folder (see
// Win32Libraries.h), and the loading of DLLs from one folder that it needs.
// The current folder and PATH, which the ordinary search also tries, are
// never searched, so that a Port.dll planted in either is never loaded.
#include "Loader.h"
#include "SystemText.h"
#include "Win32Libraries.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace portlib {
namespace {

bool kernelHasAddDllDirectory()
{
    return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "AddDllDirectory") != nullptr;
}

// Longest path Windows names, with its terminating null.
using Path = std::array<wchar_t, 32768>;

// `folder` (`length` characters, no separator at the end) and `name`
// joined as a path.
HMODULE loadByFullPath(const Win32Calls& calls, Path& folder, std::size_t length, const wchar_t* name)
{
    const std::wstring_view file(name);
    if (length + 1 + file.size() >= folder.size()) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    folder[length] = L'\\';
    std::copy(file.begin(), file.end(), folder.data() + length + 1);
    folder[length + 1 + file.size()] = L'\0';
    return calls.loadLibraryEx(folder.data(), nullptr, 0);
}

// Loads `name` with the LOAD_LIBRARY_SEARCH_* `flags` where Windows has them.
// `refused` tells the caller to load it by its full path instead: Windows
// lacks the flags, or refused them. Any other failure is the answer.
HMODULE loadWithSearchFlags(const Win32Calls& calls, const wchar_t* name, DWORD flags, bool& refused)
{
    refused = !calls.hasSearchFlags();
    if (refused) return nullptr;
    HMODULE library = calls.loadLibraryEx(name, nullptr, flags);
    refused = library == nullptr && GetLastError() == ERROR_INVALID_PARAMETER;
    return library;
}

// The system's text for an error code, as UTF-8, with the code itself. Some
// texts name the file as an insert ("Bad EXE format for %1."): `file` fills it.
ErrorText systemMessage(DWORD code, std::wstring_view file = L"the file")
{
    std::array<wchar_t, ErrorText::capacity> message{};
    auto length =
        static_cast<int>(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        message.data(), static_cast<DWORD>(message.size()), nullptr));
    while (length > 0 && (message[length - 1] == L'\n' || message[length - 1] == L'\r' || message[length - 1] == L' ' ||
                          message[length - 1] == L'.'))
        --length;
    std::array<wchar_t, ErrorText::capacity> filled{};
    std::size_t used = 0;
    for (int i = 0; i < length && used < filled.size(); ++i) {
        if (message[i] == L'%' && i + 1 < length && message[i + 1] == L'1') {
            for (const wchar_t c : file)
                if (used < filled.size()) filled[used++] = c;
            ++i;
        } else {
            filled[used++] = message[i];
        }
    }

    const ErrorText text = fromSystemText({filled.data(), used});
    return ErrorText(text.empty() ? std::string_view("unknown error") : text.view(), " (error ", code, ")");
}

}  // namespace

const Win32Calls& systemCalls()
{
    static const Win32Calls calls{LoadLibraryExW, kernelHasAddDllDirectory, GetModuleFileNameW, GetSystemDirectoryW};
    return calls;
}

HMODULE loadBesideProgram(const wchar_t* name, const Win32Calls& calls)
{
    bool refused = false;
    if (HMODULE library = loadWithSearchFlags(calls, name, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, refused);
        library != nullptr || !refused)
        return library;
    Path path{};
    const DWORD length = calls.moduleFileName(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // Windows XP cuts a path too long for the buffer without saying so.
    if (length == 0 || length >= path.size() - 1) {
        if (length != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    std::size_t folder = length;
    while (folder > 0 && path[folder - 1] != L'\\' && path[folder - 1] != L'/') --folder;
    if (folder == 0) {
        SetLastError(ERROR_BAD_PATHNAME);
        return nullptr;
    }
    return loadByFullPath(calls, path, folder - 1, name);
}

HMODULE loadFromSystem(const wchar_t* name, const Win32Calls& calls)
{
    bool refused = false;
    if (HMODULE library = loadWithSearchFlags(calls, name, LOAD_LIBRARY_SEARCH_SYSTEM32, refused);
        library != nullptr || !refused)
        return library;
    Path path{};
    const UINT length = calls.systemDirectory(path.data(), static_cast<UINT>(path.size()));
    if (length == 0 || length >= path.size()) {
        if (length != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    return loadByFullPath(calls, path, length, name);
}

std::string_view SystemLoader::fileName() const { return "Port.dll"; }

LoadResult SystemLoader::load()
{
    // Never freed: the module stays loaded until the program ends.
    HMODULE library = loadBesideProgram(L"Port.dll");
    if (library == nullptr) return {nullptr, systemMessage(GetLastError(), L"Port.dll")};
    return {library, {}};
}

LoadResult SystemLoader::lookUp(void* library, const char* name)
{
    FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
    if (address == nullptr) return {nullptr, systemMessage(GetLastError())};
    return {reinterpret_cast<void*>(address), {}};
}

}  // namespace portlib
