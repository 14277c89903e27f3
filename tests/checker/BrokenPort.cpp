// A small Port library that keeps the contract, unless built with one of
// the BROKEN_* definitions, each of which breaks it in one way, for the
// checker to find. It touches no device.
#include <algorithm>
#include <cstdio>
#include <cstring>

#ifdef BROKEN_CDECL
// As a Windows build that left Port.h's calling convention out: its own
// declarations, __cdecl, exported under the plain names (BrokenCdecl.def).
#include <cstdint>
#define CALL __cdecl
#define EXPORTED extern "C"
#else
#include <Port.h>
#define CALL PORT_CALL
#define EXPORTED extern "C" PORT_EXPORT
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

bool opened = false;
bool everOpened = false;

[[maybe_unused]] void sleepMs(unsigned milliseconds)
{
#ifdef _WIN32
    Sleep(milliseconds);
#else
    usleep(milliseconds * 1000);
#endif
}

// A fault of the kind a real library has: a write through a bad pointer,
// read at run time so that the compiler cannot drop the write as one that
// never happens.
int* volatile nowhere = nullptr;

[[maybe_unused]] void crash() { *nowhere = 1; }

#ifdef BROKEN_CRASH_ON_LOAD
// As a library whose start-up code fails before any call.
struct CrashAtLoad {
    CrashAtLoad() { crash(); }
} crashAtLoad;
#endif

int16_t input()
{
#ifdef BROKEN_INPUT_RANGE
    return 7;
#endif
    return opened ? 0 : 2;
}

}  // namespace

EXPORTED int16_t CALL OPENCOM(const char* settings)
{
#ifdef BROKEN_OPEN_TWICE
    if (opened) crash();
#endif
#ifdef BROKEN_PRINTS
    std::printf("opening %s\n", settings);
#endif
    opened = settings != nullptr;
    everOpened = everOpened || opened;
#ifdef BROKEN_OPENCOM_RESULT
    return 5;
#endif
    return opened ? 1 : 0;
}

EXPORTED void CALL CLOSECOM(void) { opened = false; }

EXPORTED void CALL DTR(int16_t) {}
EXPORTED void CALL RTS(int16_t) {}
EXPORTED void CALL TXD(int16_t) {}

EXPORTED int16_t CALL CTS(void)
{
#ifdef BROKEN_SLOW_CTS
    // Ten times the bound.
    sleepMs(50);
#endif
    return input();
}

EXPORTED int16_t CALL DSR(void) { return input(); }

EXPORTED int16_t CALL DCD(void)
{
#ifdef BROKEN_BLOCKING_DCD
    for (;;) sleepMs(1000);
#endif
    return input();
}

#ifndef BROKEN_NO_RI
EXPORTED int16_t CALL RI(void)
{
#ifdef BROKEN_CRASH_BEFORE_OPEN
    // As a library that reads the state of a port it never opened.
    if (!everOpened) crash();
#endif
    return input();
}
#endif

EXPORTED int16_t CALL STATUS(char* text, int16_t size)
{
#ifdef BROKEN_CRASH_AFTER_CLOSE
    // As a library that reads the port it freed.
    if (everOpened && !opened) crash();
#endif
#ifndef BROKEN_STATUS_NULL
    if (text == nullptr || size < 1) return 0;
#endif
    const char* condition = opened ? "BrokenPort is open" : "BrokenPort is closed";
#ifdef BROKEN_STATUS_OVERRUN
    // Writes the whole text whatever the size.
    std::strcpy(text, condition);
    return static_cast<int16_t>(std::strlen(condition));
#endif
#ifdef BROKEN_STATUS_NO_NUL
    std::memset(text, 'x', static_cast<std::size_t>(size));
    return size;
#endif
    const std::size_t length = std::min(std::strlen(condition), static_cast<std::size_t>(size - 1));
    std::memcpy(text, condition, length);
    text[length] = '\0';
#ifdef BROKEN_STATUS_COUNT
    return static_cast<int16_t>(length + 3);
#endif
    return static_cast<int16_t>(length);
}
