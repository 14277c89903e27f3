// Loading a DLL on every Windows from XP SP3 on, from one known folder only.
// LOAD_LIBRARY_SEARCH_* flags say which folders to search, but Windows
// before 8 (and 7 or Vista without KB2533623) refuses them ("The parameter
// is incorrect", error 87). Where they are missing or refused, the DLL is
// loaded by its full path instead, which searches no folder at all. A DLL
// is never loaded by a bare name through the ordinary search, which tries
// the current folder and PATH.
#pragma once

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
};

// The calls of the running Windows.
const Win32Calls& systemCalls();

// `name` from the program's own folder: LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
// (the program's folder, then the system's, for the DLL and what it
// imports), else the full path beside the running .exe. Null with
// GetLastError() set when it cannot be loaded.
HMODULE loadBesideProgram(const wchar_t* name, const Win32Calls& calls = systemCalls());

// `name` from the system folder (LOAD_LIBRARY_SEARCH_SYSTEM32, else its full
// path there): for the system DLLs that are not KnownDLLs, which the
// ordinary search would look for beside the program first, where anyone who
// can write to a Downloads folder can plant one.
HMODULE loadFromSystem(const wchar_t* name, const Win32Calls& calls = systemCalls());

}  // namespace portlib
