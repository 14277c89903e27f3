#include "Locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace serial {
namespace {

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

// The PID a lock file holds, written in ASCII with or without padding; 0
// when there is none to read.
int pidIn(const std::string& file)
{
    std::ifstream in(file);
    long pid = 0;
    if (!(in >> pid) || pid <= 0 || pid > 0x3FFFFFFF) return 0;
    return static_cast<int>(pid);
}

bool alive(int pid) { return kill(pid, 0) == 0 || errno == EPERM; }

std::string programOf(int pid)
{
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
    return name;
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

// The live holder of one of the lock files of `names` in `folders`.
// Those whose process has gone are removed when `removeStale`, and so are
// those of this very process, which holds nothing it has not taken.
std::optional<Holder> holderByFile(const std::vector<std::string>& names, const std::vector<std::string>& folders,
                                   bool removeStale, bool& removed)
{
    for (const std::string& folder : existingFolders(folders)) {
        for (const std::string& name : names) {
            const std::string file = lockFile(folder, name);
            if (access(file.c_str(), F_OK) != 0) continue;
            const int pid = pidIn(file);
            if (pid == 0) return Holder{0, {}, file};
            if (pid != getpid() && alive(pid)) return Holder{pid, programOf(pid), file};
            if (removeStale && unlink(file.c_str()) == 0) removed = true;
        }
    }
    return std::nullopt;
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
            return Holder{pid, programOf(pid), "flock"};
    }
    return std::nullopt;
}

// Writes this process's lock file `file` in one step (a file of its own
// linked to the name), so that no reader sees it half written. EEXIST when
// another took it first.
int writeLock(const std::string& folder, const std::string& file)
{
    std::string temporary = folder + "/LTMP.XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    // Ten characters, right-aligned, and a newline: what minicom and lockdev write.
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    const bool written = fchmod(fd, 0644) == 0 && write(fd, text, static_cast<size_t>(length)) == length;
    close(fd);
    const int error = !written ? EIO : link(temporary.c_str(), file.c_str()) == 0 ? 0 : errno;
    unlink(temporary.c_str());
    return error;
}

}  // namespace

std::string describe(const Holder& holder)
{
    if (holder.pid == 0) return "another program";
    const std::string pid = "PID " + std::to_string(holder.pid);
    return holder.program.empty() ? pid : holder.program + " (" + pid + ")";
}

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

port::Result<void, Holder> LockFiles::take(const std::string& path, const std::vector<std::string>& folders)
{
    release();
    removedStale_ = false;
    const auto names = lockFileNames(path);
    if (auto found = holderByFile(names, folders, true, removedStale_)) return std::move(*found);
    const auto existing = existingFolders(folders);
    if (existing.empty()) return {};
    for (const std::string& name : names) {
        const std::string file = lockFile(existing.front(), name);
        const int error = writeLock(existing.front(), file);
        if (error == EEXIST) {
            // Another program took it between the look and the write.
            bool removed = false;
            Holder holder = holderByFile({name}, {existing.front()}, false, removed).value_or(Holder{0, {}, file});
            release();
            return holder;
        }
        if (error == 0) held_.push_back(file);
    }
    return {};
}

void LockFiles::release()
{
    for (const std::string& file : held_)
        if (pidIn(file) == getpid()) unlink(file.c_str());
    held_.clear();
}

}  // namespace serial
