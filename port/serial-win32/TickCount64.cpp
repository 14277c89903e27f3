// Windows XP has no GetTickCount64, yet the threads runtime that libstdc++'s
// exception support links in statically (winpthreads) imports it by name,
// and a DLL with an import that Windows lacks does not load at all. This
// definition of the import's pointer takes the place of kernel32's, so that
// the import table no longer names it: a call goes to GetTickCount64 where
// Windows has it, and to GetTickCount with its wraps counted where not.
#include "Platform.h"

#include <windows.h>

#include <chrono>

namespace {

ULONGLONG WINAPI tickCount64()
{
    using Function = ULONGLONG(WINAPI*)();
    static const auto system = reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
    if (system != nullptr) return system();
    const auto sinceStart = port::platform::now().time_since_epoch();
    return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

}  // namespace

// The name under which kernel32's import library defines the pointer.
extern "C" {
ULONGLONG(WINAPI* importedTickCount64)() __asm__("__imp__GetTickCount64@0") = &tickCount64;
}
