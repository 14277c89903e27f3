// Windows: the DLL by its full path, each call through a thunk that
// measures what the entry point took off the stack, and each run in this
// program started again with a hidden argument, reporting on an inherited
// pipe.
#include "Platform.h"

#include "Loader.h"
#include "SystemText.h"
#include "Win32Libraries.h"

#include <fcntl.h>
#include <io.h>

#include <array>
#include <charconv>
#include <cstdio>

// Calls `function` with `count` 32-bit `arguments` pushed as __stdcall and
// __cdecl both push them, and sets `taken` to the bytes of them that it
// took off the stack: all of them for __stdcall, none for __cdecl. The
// stack is the thunk's again afterwards either way.
extern "C" std::int32_t checkerCall(void* function, const std::uint32_t* arguments, int count, int* taken);
asm(R"(
    .text
    .globl _checkerCall
_checkerCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    movl 16(%ebp), %ecx
    movl 12(%ebp), %esi
    movl %esp, %ebx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  call *8(%ebp)
    movl %esp, %ecx
    subl %ebx, %ecx
    movl 16(%ebp), %edx
    leal (%ecx,%edx,4), %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    movl %ebx, %esp
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

// The C++ runtime's heap brings winpthreads in, which imports GetTickCount64,
// a function that Windows XP lacks: a program that imports it does not
// start there. Its import pointer, defined here, keeps it out of the import
// table; GetTickCount's count serves what winpthreads times with it.
extern "C" ULONGLONG WINAPI checkerTickCount64() { return GetTickCount(); }
extern "C" {
ULONGLONG(WINAPI* checkerTickCount64Import)() asm("__imp__GetTickCount64@0") = checkerTickCount64;
}

namespace checker {
namespace {

HANDLE reportChannel = INVALID_HANDLE_VALUE;
// The child's standard output, read through a handle of its own so that
// the library's writes go on at the end; and how much has been looked at.
HANDLE outputReader = INVALID_HANDLE_VALUE;
LONGLONG outputSeen = 0;
// The most of what the library printed that is shown.
constexpr DWORD outputShown = 1024;

std::wstring widened(std::string_view text)
{
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

// Windows' words for `code`, as the programs give them.
std::string systemMessage(DWORD code) { return std::string(portlib::systemMessage(code).view()); }

// An argument as the C runtime reads it back from a command line.
std::wstring quoted(std::wstring_view argument)
{
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(character == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        text += character;
    }
    text.append(2 * backslashes, L'\\');
    return text + L"\"";
}

bool writeAll(HANDLE to, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        if (WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == 0 || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// What the pipe holds now, added to `into`; false once its writer is gone.
bool drain(HANDLE pipe, std::string& into)
{
    DWORD waiting = 0;
    if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) == 0) return false;
    while (waiting > 0) {
        std::array<char, 4096> bytes{};
        DWORD got = 0;
        const DWORD wanted = waiting < bytes.size() ? waiting : static_cast<DWORD>(bytes.size());
        if (ReadFile(pipe, bytes.data(), wanted, &got, nullptr) == 0) return false;
        into.append(bytes.data(), got);
        waiting -= got;
    }
    return true;
}

}  // namespace

std::string fromWide(std::wstring_view text)
{
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::int64_t nowMicroseconds()
{
    LARGE_INTEGER frequency{};
    LARGE_INTEGER now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return now.QuadPart / frequency.QuadPart * 1000000 +
           now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

portlib::Result<void*> loadByPath(const std::string& path)
{
    const std::wstring given = widened(path);
    std::array<wchar_t, 32768> full{};
    const DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) return portlib::ErrorText(path, ": ", systemMessage(GetLastError()));
    const DWORD attributes = GetFileAttributesW(full.data());
    if (attributes == INVALID_FILE_ATTRIBUTES) return portlib::ErrorText(path, ": ", systemMessage(GetLastError()));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return portlib::ErrorText(path, ": a folder, not a DLL");
    // By its full path, as the programs load Port.dll.
    const portlib::Result<HMODULE> library = portlib::loadAtPath(full.data());
    if (!library) return library.error();
    return static_cast<void*>(*library);
}

std::vector<std::string> decoratedNames(void* library, Entry entry)
{
    const std::string bytes = std::to_string(argumentBytes(entry));
    std::vector<std::string> found;
    for (const std::string& name : {"_" + std::string(nameOf(entry)) + "@" + bytes,
                                    std::string(nameOf(entry)) + "@" + bytes, "_" + std::string(nameOf(entry))})
        if (portlib::SystemLoader().lookUp(library, name.c_str())) found.push_back(name);
    return found;
}

Called invoke(void* address, const Step& step, const char* settings, char* text)
{
    std::array<std::uint32_t, 2> arguments{};
    int count = argumentBytes(step.entry) / 4;
    if (step.entry == Entry::OPENCOM) arguments[0] = reinterpret_cast<std::uintptr_t>(settings);
    if (isOutput(step.entry)) arguments[0] = static_cast<std::uint16_t>(step.level);
    if (step.entry == Entry::STATUS) {
        arguments[0] = reinterpret_cast<std::uintptr_t>(text);
        arguments[1] = static_cast<std::uint16_t>(step.statusSize);
    }
    Called called;
    called.result =
        static_cast<std::int16_t>(checkerCall(address, arguments.data(), count, &called.argumentBytesTaken));
    return called;
}

portlib::Result<std::string> settingsForLibrary(const std::string& settings)
{
    std::array<char, 256> text{};
    const portlib::Result<void> converted = portlib::toLocaleText(widened(settings), text);
    if (!converted) return converted.error();
    return std::string(text.data());
}

bool keepOutput()
{
    std::array<wchar_t, MAX_PATH + 1> folder{};
    std::array<wchar_t, MAX_PATH + 1> path{};
    if (GetTempPathW(static_cast<DWORD>(folder.size()), folder.data()) == 0 ||
        GetTempFileNameW(folder.data(), L"vcp", 0, path.data()) == 0)
        return false;
    constexpr DWORD shared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE writer = CreateFileW(path.data(), GENERIC_WRITE, shared, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (writer == INVALID_HANDLE_VALUE) return false;
    outputReader = CreateFileW(path.data(), GENERIC_READ, shared, nullptr, OPEN_EXISTING, 0, nullptr);
    // The C runtime's standard output and the system's both.
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(writer), _O_BINARY);
    return outputReader != INVALID_HANDLE_VALUE && descriptor >= 0 && _dup2(descriptor, 1) == 0 &&
           SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1))) != 0;
}

std::string newOutput()
{
    LARGE_INTEGER size{};
    if (GetFileSizeEx(outputReader, &size) == 0 || size.QuadPart <= outputSeen) return {};
    const LONGLONG waiting = size.QuadPart - outputSeen;
    std::string bytes(waiting < outputShown ? static_cast<std::size_t>(waiting) : outputShown, '\0');
    DWORD got = 0;
    if (ReadFile(outputReader, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) == 0) got = 0;
    outputSeen = size.QuadPart;
    LARGE_INTEGER end{};
    end.QuadPart = outputSeen;
    SetFilePointerEx(outputReader, end, nullptr, FILE_BEGIN);
    bytes.resize(got);
    return bytes;
}

void report(std::string_view line)
{
    std::string record(line);
    record += '\n';
    writeAll(reportChannel, record);
}

// The words after the hidden argument: INDEX REFRESHES HANDLE LIBRARY SETTINGS.
int runChild(const std::vector<std::string>& words)
{
    if (words.size() != 6) return 2;
    const auto number = [](const std::string& word) {
        unsigned long long value = 0;
        std::from_chars(word.data(), word.data() + word.size(), value);
        return value;
    };
    reportChannel = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number(words[3])));
    Arguments arguments;
    arguments.refreshes = static_cast<int>(number(words[2]));
    arguments.library = words[4];
    arguments.settings = words[5];
    const int status = runProbe(arguments, static_cast<int>(number(words[1])));
    std::fflush(nullptr);
    return status;
}

Child::Child(const Arguments& arguments, int probe)
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reportWriter = nullptr;
    if (CreatePipe(&reports_, &reportWriter, &inherited, 0) == 0) {
        startError_ = "cannot make a pipe: " + systemMessage(GetLastError());
        return;
    }
    // Only the child's ends are inherited: its end closing is how its end shows.
    SetHandleInformation(reports_, HANDLE_FLAG_INHERIT, 0);
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                 OPEN_EXISTING, 0, nullptr);

    std::array<wchar_t, 32768> program{};
    GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    std::wstring line = quoted(program.data());
    for (const std::string& word :
         {std::string(probeArgument), std::to_string(probe), std::to_string(arguments.refreshes),
          std::to_string(reinterpret_cast<std::uintptr_t>(reportWriter)), arguments.library, arguments.settings})
        line += L" " + quoted(widened(word));

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = nothing;
    startup.hStdError = nothing;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(program.data(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started) ==
        0) {
        startError_ = "cannot start " + fromWide(program.data()) + ": " + systemMessage(GetLastError());
    } else {
        CloseHandle(started.hThread);
        process_ = started.hProcess;
    }
    CloseHandle(reportWriter);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
}

Child::~Child()
{
    if (!ended_ && process_ != nullptr) kill();
    for (HANDLE handle : {process_, reports_})
        if (handle != nullptr) CloseHandle(handle);
}

Heard Child::next(long timeoutMs)
{
    const std::int64_t deadline = nowMicroseconds() + static_cast<std::int64_t>(timeoutMs) * 1000;
    bool reporting = true;
    while (true) {
        if (const auto newline = reported_.find('\n'); newline != std::string::npos) {
            Heard heard{Heard::Kind::Line, std::string(reported_.data(), newline)};
            reported_.erase(0, newline + 1);
            return heard;
        }
        if (ended_) return {Heard::Kind::Ended, {}};
        reporting = drain(reports_, reported_);
        if (reported_.find('\n') != std::string::npos) continue;
        if (!reporting && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process_, &exitCode_);
            ended_ = true;
            continue;
        }
        if (nowMicroseconds() >= deadline) return {Heard::Kind::TimedOut, {}};
        Sleep(1);
    }
}

void Child::kill()
{
    if (ended_ || process_ == nullptr) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    ended_ = true;
}

std::string Child::ending() const
{
    std::array<char, 16> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%08lX", static_cast<unsigned long>(exitCode_));
    if (exitCode_ >= 0xC0000000UL) {
        std::string text = std::string("ended with exception ") + hex.data();
        if (exitCode_ == EXCEPTION_ACCESS_VIOLATION) text += " (access violation)";
        if (exitCode_ == EXCEPTION_STACK_OVERFLOW) text += " (stack overflow)";
        return text;
    }
    return "exited with status " + std::to_string(exitCode_);
}

}  // namespace checker
