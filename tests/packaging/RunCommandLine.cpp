// Runs one command line, read from its input in UTF-8, as Add/Remove
// Programs and deployment tools run a registered uninstall string: handed to
// CreateProcessW as it is, unsplit and unquoted again. Returns the command's
// exit status once it has ended.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain()
{
    // UTF-8, not the C runtime's narrow reading, which would take each byte
    // of a letter beyond ASCII for a letter of its own.
    char utf8[4096];
    wchar_t commandLine[4096];
    if (std::fgets(utf8, sizeof utf8, stdin) == nullptr ||
        MultiByteToWideChar(CP_UTF8, 0, utf8, -1, commandLine, sizeof commandLine / sizeof commandLine[0]) == 0) {
        std::fprintf(stderr, "usage: run_command_line < COMMAND-LINE (UTF-8)\n");
        return 125;
    }
    for (wchar_t* end = commandLine + wcslen(commandLine); end > commandLine && (end[-1] == L'\n' || end[-1] == L'\r');)
        *--end = L'\0';
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start: error %lu\n", GetLastError());
        return 125;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 125;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
