// Where the Linux library finds the ports files, the user's in the XDG
// configuration folder before the system's, and how it reads one: a
// config folder may hold a link to anything, and a ports file is read
// before the window shows, where a wait would hang the program unseen.
#include "PortsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace port::platform {
namespace {

const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "of a kind unknown here";
}

Text notRegular(mode_t mode) { return join("not a regular file (", kindOf(mode), "): not read"); }

Text unreadable(int error) { return join("cannot be read: ", std::strerror(error)); }

}  // namespace

PortsFiles portsFiles()
{
    PortsFiles files;
    // The XDG rule: a relative XDG_CONFIG_HOME is ignored, as if unset.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (config != nullptr && config[0] == '/')
        (void)files.try_push_back(join(config, "/vorlan/ports"));
    else if (home != nullptr && home[0] == '/')
        (void)files.try_push_back(join(home, "/.config/vorlan/ports"));
    (void)files.try_push_back("/etc/vorlan/ports");
    return files;
}

// A link is followed, as users link their dotfiles, but only to a regular
// file. What the path leads to is looked at before it is opened, since
// opening a serial device already raises its lines, and again once open,
// in case it changed in between.
PortsFileRead readPortsFile(const Text& path, std::span<char> buffer)
{
    PortsFileRead read;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        // Something may be there all the same, behind a folder it may not
        // enter or a loop of links.
        read.found = errno != ENOENT && errno != ENOTDIR;
        if (errno != ENOENT) read.problem = unreadable(errno);
        return read;
    }
    read.found = true;
    if (!S_ISREG(status.st_mode)) {
        read.problem = notRegular(status.st_mode);
        return read;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        read.problem = unreadable(errno);
        return read;
    }
    if (fstat(fd, &status) != 0) {
        read.problem = unreadable(errno);
    } else if (!S_ISREG(status.st_mode)) {
        read.problem = notRegular(status.st_mode);
    } else {
        while (read.size < buffer.size()) {
            const ssize_t count = ::read(fd, buffer.data() + read.size, buffer.size() - read.size);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) read.problem = unreadable(errno);
            if (count <= 0) break;
            read.size += static_cast<std::size_t>(count);
        }
    }
    ::close(fd);
    return read;
}

}  // namespace port::platform
