// A DLL planted beside a program under the name of a system DLL: when it is
// loaded, it appends its own file name as a line to the file that
// VORLAN_PLANTED_LOG names, so that a test sees which names were loaded
// from the program's folder.
//
// Built with VORLAN_PLANTED_DEPENDENCY it is instead the library that the
// one built with VORLAN_PLANTED_NEEDS imports from; the tests leave it out,
// so that Windows cannot load the other at all.
#include <windows.h>

#ifdef VORLAN_PLANTED_DEPENDENCY
extern "C" __declspec(dllexport) void plantedDependency() {}
#else

#ifdef VORLAN_PLANTED_NEEDS
extern "C" __declspec(dllimport) void plantedDependency();
#endif

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
#ifdef VORLAN_PLANTED_NEEDS
    plantedDependency();
#endif
    wchar_t log[MAX_PATH];
    wchar_t name[MAX_PATH];
    const DWORD logLength = GetEnvironmentVariableW(L"VORLAN_PLANTED_LOG", log, MAX_PATH);
    const DWORD nameLength = GetModuleFileNameW(self, name, MAX_PATH);
    if (logLength == 0 || logLength >= MAX_PATH || nameLength == 0 || nameLength >= MAX_PATH) return TRUE;
    HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return TRUE;
    char line[3 * MAX_PATH + 2];
    int length =
        WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(nameLength), line, 3 * MAX_PATH, nullptr, nullptr);
    line[length++] = '\n';
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
    return TRUE;
}

#endif
