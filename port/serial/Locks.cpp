#include "Locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace serial {
namespace {

// What a lock file can hold: a PID of ten digits and a newline, or four
// bytes. Anything larger is no lock, and is not read.
constexpr std::size_t lockSize = 64;

// The highest PID there can be (PID_MAX_LIMIT, what pid_max may be raised to).
constexpr long long highestPid = 4LL * 1024 * 1024;

// How long a lock that is empty or cut short may be one being written.
constexpr long long writingMs = 2000;

// Under /dev/ the rest of the path with '/' as '_', elsewhere its last part:
// exactly as minicom, picocom and tio name them. Two devices outside /dev/
// of one last part (the ptys of two devpts instances) share a lock, which
// keeps one from the other while both are in use; a name of our own would
// instead let minicom and this library take one device from each other.
std::string conventionalName(const std::string& path)
{
    if (path.starts_with("/dev/")) {
        std::string name = path.substr(5);
        std::replace(name.begin(), name.end(), '/', '_');
        return name;
    }
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lockFile(const std::string& folder, const std::string& name)
{
    std::string file = folder;
    file.append("/LCK..").append(name);
    return file;
}

bool alive(int pid) { return kill(pid, 0) == 0 || errno == EPERM; }

std::string programOf(int pid)
{
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
    return name;
}

// What one lock file says, read as a stranger's: any local user may have
// put anything under the name.
struct Lock {
    enum Kind {
        None,          // no file of that name
        Pid,           // it names `pid`
        BeingWritten,  // empty or cut short, and only just made: see readLock
        Unnamed,       // no PID can be read from it, or it is no regular file
    };
    Kind kind = None;
    int pid = 0;
    dev_t device = 0;  // the file read, so that only that one is removed
    ino_t inode = 0;
};

// The PID of an ASCII lock: spaces, digits, then the end or a space or a
// newline (after which anything may follow); 0, as Holder::pid, when its
// number cannot be a PID ("0", too many digits). Nothing when it is no
// ASCII lock.
std::optional<int> asciiPid(const char* bytes, std::size_t size)
{
    std::size_t at = 0;
    while (at < size && bytes[at] == ' ') ++at;
    long long pid = 0;
    std::size_t digits = 0;
    for (; at < size && bytes[at] >= '0' && bytes[at] <= '9'; ++at, ++digits)
        if (digits < 12) pid = pid * 10 + (bytes[at] - '0');
    if (digits == 0) return std::nullopt;
    if (at < size && bytes[at] != '\n' && bytes[at] != ' ' && bytes[at] != '\r' && bytes[at] != '\t')
        return std::nullopt;
    return pid > 0 && pid <= highestPid ? static_cast<int>(pid) : 0;
}

// Reads the lock file `file` without following a link, without opening
// anything but a regular file (a FIFO would block, a device would be
// opened with this user's rights), and no more than a lock holds.
Lock readLock(const std::string& file)
{
    // A folder that may not be searched shows no lock, as before.
    struct stat named {};
    if (lstat(file.c_str(), &named) != 0) return {Lock::None};
    if (!S_ISREG(named.st_mode) || named.st_size > static_cast<off_t>(lockSize)) return {Lock::Unnamed};
    // Replaced since the look by a link or a FIFO: O_NOFOLLOW refuses the
    // one, O_NONBLOCK keeps the other from blocking, and fstat tells.
    // A lock that may not be read names no program that can be known.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {errno == ENOENT ? Lock::None : Lock::Unnamed};
    struct stat status {};
    char bytes[lockSize + 1];
    ssize_t size = -1;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= static_cast<off_t>(lockSize)) {
        do {
            size = ::read(fd, bytes, sizeof bytes);
        } while (size < 0 && errno == EINTR);
    }
    ::close(fd);
    if (size < 0 || static_cast<std::size_t>(size) > lockSize) return {Lock::Unnamed};
    Lock lock{Lock::Unnamed, 0, status.st_dev, status.st_ino};
    const auto length = static_cast<std::size_t>(size);
    if (const auto pid = asciiPid(bytes, length)) {
        if (*pid != 0) lock = {Lock::Pid, *pid, status.st_dev, status.st_ino};
        return lock;
    }
    // The binary form: a native int, four bytes that are no ASCII lock (a
    // PID has a NUL among them: its highest byte, or its lowest on a
    // big-endian machine, so no text reads as one).
    if (length == sizeof(std::int32_t)) {
        std::int32_t pid = 0;
        std::memcpy(&pid, bytes, sizeof pid);
        if (pid > 0 && pid <= highestPid) lock = {Lock::Pid, static_cast<int>(pid), status.st_dev, status.st_ino};
        return lock;
    }
    // A lock is made first and written after (minicom creates the file,
    // then writes the PID into it), so for a moment it is empty, or could
    // hold only the padding of the PID or a part of a binary one: taken for
    // a lock that names nobody, a lock being taken would be refused with
    // advice to remove it. So a lock that could be half written, and that
    // was written to less than writingMs ago, is another program's for now;
    // only after that does it name nobody. A time ahead of now is no
    // younger, so a planted file stays fresh only while it is written to
    // again and again, which holds the port no more than a live PID would.
    const bool partial =
        std::all_of(bytes, bytes + length, [](char c) { return c == ' '; }) || length < sizeof(std::int32_t);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long ageMs = (static_cast<long long>(now.tv_sec) - status.st_mtim.tv_sec) * 1000 +
                            (now.tv_nsec - status.st_mtim.tv_nsec) / 1000000;
    if (partial && ageMs > -1000 && ageMs < writingMs) lock.kind = Lock::BeingWritten;
    return lock;
}

// Removes the lock file `file` that `lock` was read from, unless another
// came in its place since. False when it is still there.
bool removeLock(const std::string& file, const Lock& lock)
{
    struct stat status {};
    if (lstat(file.c_str(), &status) != 0) return errno == ENOENT;
    if (status.st_dev != lock.device || status.st_ino != lock.inode) return false;
    return unlink(file.c_str()) == 0 || errno == ENOENT;
}

// The distinct folders of `folders` that exist (/var/lock is mostly a link
// to /run/lock).
std::vector<std::string> existingFolders(const std::vector<std::string>& folders)
{
    std::vector<std::string> found;
    std::vector<std::filesystem::path> seen;
    for (const std::string& folder : folders) {
        std::error_code error;
        const auto real = std::filesystem::canonical(folder, error);
        if (error || !std::filesystem::is_directory(real, error)) continue;
        if (std::find(seen.begin(), seen.end(), real) != seen.end()) continue;
        seen.push_back(real);
        found.push_back(folder);
    }
    return found;
}

// Who the lock file `file` says holds the device: the live program it
// names, another program while it is being written, or else a lock that
// names no running program (Holder::named false). Nothing when it holds
// nothing: when it is not there, or names a process that has gone or this
// very process, which holds nothing it has not taken. Such a stale lock is
// removed when `removeStale`.
std::optional<Holder> holderIn(const std::string& file, bool removeStale, bool& removed)
{
    const Lock lock = readLock(file);
    switch (lock.kind) {
    case Lock::None: return std::nullopt;
    case Lock::BeingWritten: return Holder{0, {}, port::Text(file)};
    case Lock::Unnamed: return Holder{0, {}, port::Text(file), false};
    case Lock::Pid: break;
    }
    if (lock.pid != getpid() && alive(lock.pid))
        return Holder{lock.pid, port::Text(programOf(lock.pid)), port::Text(file)};
    if (removeStale && removeLock(file, lock)) removed = true;
    return std::nullopt;
}

// The holder of one of the lock files of `names` in `folders`, as holderIn
// tells it.
std::optional<Holder> holderByFile(const std::vector<std::string>& names, const std::vector<std::string>& folders,
                                   bool removeStale, bool& removed)
{
    for (const std::string& folder : existingFolders(folders))
        for (const std::string& name : names)
            if (auto holder = holderIn(lockFile(folder, name), removeStale, removed)) return holder;
    return std::nullopt;
}

// Who holds the lock file `file` that could not be written because it is
// there: another program that took it since the look, or a stale lock that
// this user may not remove (another user's, in a folder of mode 1777),
// which then names no running program.
Holder holderAfterAll(const std::string& file)
{
    bool removed = false;
    if (auto holder = holderIn(file, false, removed)) return *holder;
    const Lock lock = readLock(file);
    return Holder{0, {}, port::Text(file), lock.kind != Lock::Pid || lock.pid == getpid()};
}

// The process other than this one that holds a flock on the device at
// `path`, as /proc/locks lists it: "1: FLOCK ADVISORY WRITE PID MM:mm:INODE 0 EOF",
// the device numbers in hex.
std::optional<Holder> holderByFlock(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, file;
        int pid = 0;
        if (!(fields >> number >> kind >> mode >> access >> pid >> file) || kind != "FLOCK") continue;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
        if (major == major(status.st_dev) && minor == minor(status.st_dev) && inode == status.st_ino && pid != getpid())
            return Holder{pid, port::Text(programOf(pid)), "flock"};
    }
    return std::nullopt;
}

// Writes this process's lock file `file` in one step (a file of its own
// linked to the name), so that no reader sees it half written. Fails with
// EEXIST when another took it first.
port::Result<void> writeLock(const std::string& folder, const std::string& file)
{
    std::string temporary = folder + "/LTMP.XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return port::Error{static_cast<port::ErrorCode>(errno)};
    // Ten characters, right-aligned, and a newline: what minicom and lockdev write.
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    const bool written = fchmod(fd, 0644) == 0 && write(fd, text, static_cast<size_t>(length)) == length;
    close(fd);
    const int error = !written ? EIO : link(temporary.c_str(), file.c_str()) == 0 ? 0 : errno;
    unlink(temporary.c_str());
    if (error != 0) return port::Error{static_cast<port::ErrorCode>(error)};
    return {};
}

}  // namespace

std::vector<std::string> lockFileNames(const std::string& path)
{
    std::vector<std::string> names{conventionalName(path)};
    std::error_code error;
    const auto real = std::filesystem::canonical(path, error);
    if (!error) {
        const std::string name = conventionalName(real.string());
        if (name != names.front()) names.push_back(name);
    }
    return names;
}

std::optional<Holder> lockHolder(const std::string& path, const std::vector<std::string>& folders)
{
    bool removed = false;
    if (auto holder = holderByFile(lockFileNames(path), folders, false, removed)) return holder;
    return holderByFlock(path);
}

LockFiles::LockFiles(LockFiles&& other) noexcept : held_(std::move(other.held_)), removedStale_(other.removedStale_)
{
    other.held_.clear();
}

LockFiles& LockFiles::operator=(LockFiles&& other) noexcept
{
    if (this != &other) {
        release();
        held_ = std::move(other.held_);
        other.held_.clear();
        removedStale_ = other.removedStale_;
    }
    return *this;
}

port::Result<void> LockFiles::take(const std::string& path, const std::vector<std::string>& folders)
{
    release();
    removedStale_ = false;
    const auto names = lockFileNames(path);
    if (auto found = holderByFile(names, folders, true, removedStale_)) return port::Error{.holder = std::move(*found)};
    const auto existing = existingFolders(folders);
    if (existing.empty()) return {};
    for (const std::string& name : names) {
        const std::string file = lockFile(existing.front(), name);
        const auto written = writeLock(existing.front(), file);
        if (!written && written.error().code == EEXIST) {
            Holder holder = holderAfterAll(file);
            release();
            return port::Error{.holder = std::move(holder)};
        }
        // A lock that cannot be written otherwise (no right to) refuses nothing.
        if (written) held_.push_back(file);
    }
    return {};
}

void LockFiles::release()
{
    for (const std::string& file : held_)
        if (const Lock lock = readLock(file); lock.kind == Lock::Pid && lock.pid == getpid()) removeLock(file, lock);
    held_.clear();
}

}  // namespace serial
