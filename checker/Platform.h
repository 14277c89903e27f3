// What differs between Linux and Windows: loading the library by its path,
// calling an entry point, the clock, and the child process that each run
// happens in (PlatformPosix.cpp, PlatformWin32.cpp).
#pragma once

#include "Plan.h"

#include "Result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>
#endif

namespace checker {

// What the checker was asked to check.
struct Arguments {
    std::string library;  // UTF-8 on Windows, the system's bytes elsewhere
    std::string settings = "COM1,1200,N,8,1";
    int refreshes = 5;
};

std::int64_t nowMicroseconds();

// The library at `path` loaded by that path alone, never through the
// system's search; the system's words when it does not load.
portlib::Result<void*> loadByPath(const std::string& path);

// The names under which a build with the wrong names or calling convention
// exports `entry` ("_CTS@0", "CTS@0"); none outside Windows.
std::vector<std::string> decoratedNames(void* library, Entry entry);

struct Called {
    std::int16_t result = 0;
    // The bytes of arguments the entry point took off the stack, where the
    // calling convention says it must (32-bit Windows); -1 elsewhere.
    int argumentBytesTaken = -1;
};

// Calls the entry point at `address` as the step says: the settings for
// OPENCOM, `text` for STATUS.
Called invoke(void* address, const Step& step, const char* settings, char* text);

// In the child: the settings as OPENCOM takes them (the locale's 8-bit
// text), or why they cannot be.
portlib::Result<std::string> settingsForLibrary(const std::string& settings);

// In the child: one line to the checker.
void report(std::string_view line);

// In the child: standard output made a file of the child's own, so that
// what the library writes there is seen after the very call that wrote it;
// false when it cannot be.
bool keepOutput();
// What the library has written on standard output since the last look.
std::string newOutput();

// What the checker heard from a child.
struct Heard {
    enum class Kind { Line, Ended, TimedOut } kind;
    std::string line;
};

// One run of the plan in a process of its own, whose errors are dropped.
class Child {
public:
    Child(const Arguments& arguments, int probe);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Empty when the child runs, else why it could not start.
    [[nodiscard]] const std::string& startError() const { return startError_; }
    // The next line the child reports, its end, or nothing within `timeoutMs`.
    Heard next(long timeoutMs);
    // Ends the child at once.
    void kill();
    // How it ended, once next() said it had: "exited with status 3".
    [[nodiscard]] std::string ending() const;

private:
    std::string startError_;
    std::string reported_;
    bool ended_ = false;
#ifdef _WIN32
    HANDLE process_ = nullptr;
    HANDLE reports_ = nullptr;
    DWORD exitCode_ = 0;
#else
    pid_t pid_ = -1;
    int reports_ = -1;
    int status_ = 0;
#endif
};

#ifdef _WIN32
// The hidden first argument of a child run, and the run it starts: the
// words after it are those that Child passes.
inline constexpr const char* probeArgument = "--run-probe";
int runChild(const std::vector<std::string>& words);
std::string fromWide(std::wstring_view text);
#endif

// The checker: the program's arguments, its exit status.
int check(const std::vector<std::string>& words);

// In the child: makes the calls of run `probe` and reports what it finds;
// the child's exit status.
int runProbe(const Arguments& arguments, int probe);

}  // namespace checker
