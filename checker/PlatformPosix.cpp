// Linux: the library through dlopen by its path, and each run in a forked
// child that reports on a pipe of its own.
#include "Platform.h"

#include <Port.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace checker {
namespace {

// The child's end of its report pipe.
int reportChannel = -1;
// How much of its standard output has been looked at.
off_t outputSeen = 0;
// The most of what the library printed that is shown.
constexpr std::size_t outputShown = 1024;

// A pipe can take fewer bytes than it is offered, so each pass drops what went out and offers the
// rest. An interrupted call is tried again; on another error the remaining bytes are dropped and
// the caller is not told.
void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Reads what `fd` has into `into`; false at its end.
bool readSome(int fd, std::string& into)
{
    std::array<char, 4096> bytes{};
    const ssize_t got = read(fd, bytes.data(), bytes.size());
    // An interrupted read says nothing about the pipe's end, so it counts as still open and next()
    // polls again.
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    into.append(bytes.data(), static_cast<std::size_t>(got));
    return true;
}

}  // namespace

// The monotonic clock does not jump when the system's time is set, so differences serve as
// deadlines and call times. 2 s and 345678901 ns give 2345678.
std::int64_t nowMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

portlib::Result<void*> loadByPath(const std::string& path)
{
    // dlopen searches for a name without a slash.
    if (path.find('/') == std::string::npos) return loadByPath("./" + path);
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return portlib::ErrorText(path, ": ", std::strerror(errno));
    // The loader would wait for ever on a FIFO, or read a device.
    if (!S_ISREG(status.st_mode)) return portlib::ErrorText(path, ": not a regular file");
    // RTLD_NOW resolves every function now, so a library that lacks one fails here with a message
    // instead of ending the child in the middle of a call. RTLD_LOCAL keeps its symbols from
    // serving libraries loaded later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* message = dlerror();
        return portlib::ErrorText(message != nullptr ? message : "dlopen failed");
    }
    return library;
}

std::vector<std::string> decoratedNames(void* /*library*/, Entry /*entry*/) { return {}; }

Called invoke(void* address, const Step& step, const char* settings, char* text)
{
    // argumentBytesTaken stays -1 here, which makes judgeConvention pass the call over. result
    // stays 0 for the entry points called without taking a result.
    Called called;
    switch (step.entry) {
    case Entry::OPENCOM: called.result = reinterpret_cast<PORT_OPENCOM_FN>(address)(settings); break;
    case Entry::CLOSECOM: reinterpret_cast<PORT_CLOSECOM_FN>(address)(); break;
    case Entry::DTR:
    case Entry::RTS:
    case Entry::TXD: reinterpret_cast<PORT_OUTPUT_FN>(address)(step.level); break;
    case Entry::CTS:
    case Entry::DSR:
    case Entry::DCD:
    case Entry::RI: called.result = reinterpret_cast<PORT_INPUT_FN>(address)(); break;
    case Entry::STATUS:
        called.result = reinterpret_cast<PORT_STATUS_FN>(address)(text, static_cast<std::int16_t>(step.statusSize));
        break;
    }
    return called;
}

portlib::Result<std::string> settingsForLibrary(const std::string& settings) { return settings; }

void report(std::string_view line)
{
    std::string record(line);
    record += '\n';
    writeAll(reportChannel, record);
}

// Takes the place of the /dev/null that the constructor of Child put on standard output. A regular
// file has a size, from which newOutput tells whether anything was added.
bool keepOutput()
{
    // Removed already; it lives as long as the child.
    std::FILE* file = std::tmpfile();
    return file != nullptr && dup2(fileno(file), STDOUT_FILENO) >= 0;
}

std::string newOutput()
{
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0 || status.st_size <= outputSeen) return {};
    std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(status.st_size - outputSeen), outputShown), '\0');
    // pread leaves the file's offset alone. The library writes through that same offset, so a
    // plain read after a seek would make its next write land in the wrong place.
    const ssize_t got = pread(STDOUT_FILENO, bytes.data(), bytes.size(), outputSeen);
    // Everything up to the present size counts as seen, even what was not read: of 5000 new bytes
    // the first 1024 are returned and the other 3976 are never shown.
    outputSeen = status.st_size;
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

Child::Child(const Arguments& arguments, int probe)
{
    std::array<int, 2> reports{};
    // With O_CLOEXEC a program that the library executes does not keep the writing end open, which
    // would hold back the end of the reports.
    if (pipe2(reports.data(), O_CLOEXEC) != 0) {
        startError_ = std::string("cannot make a pipe: ") + std::strerror(errno);
        return;
    }
    // Text still in stdio's buffers would be copied by fork and could then be written by both
    // processes.
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        startError_ = std::string("cannot fork: ") + std::strerror(errno);
        return;
    }
    if (pid_ == 0) {
        close(reports[0]);
        reportChannel = reports[1];
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // _exit skips the exit handlers and static destructors that the child has copied from the
        // checker.
        _exit(runProbe(arguments, probe));
    }
    // The parent's copy of the writing end has to go: read shows the pipe's end only when no copy
    // is left open, and next() relies on it.
    close(reports[1]);
    reports_ = reports[0];
}

Child::~Child()
{
    if (!ended_ && pid_ > 0) kill();
    if (reports_ >= 0) close(reports_);
}

// Lines already received are given out first, even after the child has ended, so its last reports
// come before Ended. The deadline covers the whole call; an unfinished line does not extend it.
Heard Child::next(long timeoutMs)
{
    const std::int64_t deadline = nowMicroseconds() + static_cast<std::int64_t>(timeoutMs) * 1000;
    while (true) {
        if (const auto newline = reported_.find('\n'); newline != std::string::npos) {
            Heard heard{Heard::Kind::Line, reported_.substr(0, newline)};
            reported_.erase(0, newline + 1);
            return heard;
        }
        if (ended_) return {Heard::Kind::Ended, {}};
        const std::int64_t left = deadline - nowMicroseconds();
        if (left <= 0) return {Heard::Kind::TimedOut, {}};
        // Once its reports have ended, only its end is awaited, a little at a time.
        if (reports_ < 0) {
            // The wait does not block, so a child that closed its pipe but lives on still meets
            // the deadline. status_ is kept for ending().
            if (waitpid(pid_, &status_, WNOHANG) == pid_)
                ended_ = true;
            else
                usleep(1000);
            continue;
        }
        pollfd reports{reports_, POLLIN, 0};
        // Rounded up: 1500 microseconds left wait 2 ms. Without the added 1, the last fraction of
        // a millisecond would be spent polling with no wait.
        if (poll(&reports, 1, static_cast<int>(left / 1000) + 1) < 0 && errno != EINTR)
            return {Heard::Kind::TimedOut, {}};
        if (reports.revents != 0 && !readSome(reports_, reported_)) {
            close(reports_);
            reports_ = -1;
        }
    }
}

void Child::kill()
{
    // pid_ is -1 when no child was started, and the system's kill would take -1 as every process
    // it may signal.
    if (ended_ || pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waiting collects the dead child, so no zombie remains, and sets status_ for ending().
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {}
    ended_ = true;
}

std::string Child::ending() const
{
    // Signal 11 gives "was killed by signal 11 (SIGSEGV)" on common Linux machines; a number
    // without a known name is given alone. status_ means something only after the child has been
    // waited for.
    if (WIFSIGNALED(status_)) {
        const int signal = WTERMSIG(status_);
        const char* name = sigabbrev_np(signal);
        return "was killed by signal " + std::to_string(signal) +
               (name != nullptr ? std::string(" (SIG") + name + ")" : "");
    }
    return "exited with status " + std::to_string(WEXITSTATUS(status_));
}

}  // namespace checker
