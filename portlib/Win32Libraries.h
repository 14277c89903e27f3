// Loading a DLL on every Windows from XP SP3 on, from one known folder only.
// LOAD_LIBRARY_SEARCH_* flags say which folders to search, but Windows
// before 8 (and 7 or Vista without KB2533623) refuses them ("The parameter
// is incorrect", error 87). Where they are missing or refused, the DLL is
// loaded by its full path with LOAD_WITH_ALTERED_SEARCH_PATH instead, which
// looks for what it imports in its own folder before the system's. A DLL is
// never loaded by a bare name through the ordinary search, which tries the
// current folder and PATH.
#pragma once

#include "Result.h"

#include <windows.h>

namespace portlib {

// The system calls the loading makes, behind a seam so that tests can act as
// an older Windows, which wine cannot.
struct Win32Calls {
    HMODULE(WINAPI* loadLibraryEx)(LPCWSTR, HANDLE, DWORD) = LoadLibraryExW;
    // Looks up AddDllDirectory in kernel32: where it exists, the
    // LOAD_LIBRARY_SEARCH_* flags are understood.
    bool (*hasSearchFlags)() = nullptr;
    DWORD(WINAPI* moduleFileName)(HMODULE, LPWSTR, DWORD) = GetModuleFileNameW;
    UINT(WINAPI* systemDirectory)(LPWSTR, UINT) = GetSystemDirectoryW;
    // Whether a file (not a folder) is at the path: it tells a DLL that is
    // missing from one that is there but cannot be loaded.
    bool (*fileExists)(const wchar_t* path) = nullptr;
};

// The calls of the running Windows.
const Win32Calls& systemCalls();

// Takes the current folder out of the search of everything the process
// loads by a bare name from now on, its DLLs' own imports too (XP SP1 and
// later; nothing where Windows lacks SetDllDirectoryW).
void keepCurrentFolderOutOfDllSearch();

// `name` by its full path beside the running .exe, on every Windows: never
// from another folder, even where LOAD_LIBRARY_SEARCH_DEFAULT_DIRS would
// find one in the system folder. What it imports is looked for beside it,
// then in the system folder (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
// LOAD_LIBRARY_SEARCH_SYSTEM32, else LOAD_WITH_ALTERED_SEARCH_PATH). The
// module, or an error that names the file tried and why it did not load.
Result<HMODULE> loadBesideProgram(const wchar_t* name, const Win32Calls& calls = systemCalls());

// The DLL at the full `path`, loaded as loadBesideProgram loads Port.dll:
// what it imports is looked for beside it, then in the system folder.
Result<HMODULE> loadAtPath(const wchar_t* path, const Win32Calls& calls = systemCalls());

// `name` from the system folder (LOAD_LIBRARY_SEARCH_SYSTEM32, else its full
// path there with LOAD_WITH_ALTERED_SEARCH_PATH): for the system DLLs that
// are not imported, which the ordinary search would look for beside the
// program first, where anyone who can write to a Downloads folder can plant
// one. The module, or the file tried and what Windows said.
Result<HMODULE> loadFromSystem(const wchar_t* name, const Win32Calls& calls = systemCalls());

// The system's text for an error code, as UTF-8, with the code itself.
// Some texts name the file as an insert ("Bad EXE format for %1."): `file`
// fills it.
ErrorText systemMessage(DWORD code, std::wstring_view file = L"the file");

// The function `name` of a loaded `library`, as a pointer of its own type;
// null when the library lacks it, as an older Windows' may.
template <typename Function>
Function functionIn(HMODULE library, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace portlib
