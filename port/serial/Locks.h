// Who holds a serial device, by the system's two conventions: UUCP-style
// lock files (LCK..NAME in /run/lock or /var/lock holding the holder's PID
// in ASCII, as minicom, cu and lockdev write them, or as a 4-byte binary
// int, as the oldest convention does) and flock on the device, as picocom
// and tio take it. The library honours both and takes both.
//
// /run/lock is writable by every local user (mode 1777 on Debian), so a
// lock file is read as another's planting: never through a link, never
// from a FIFO or a device, never more than a lock holds. Whatever cannot be
// read as a lock refuses the port with the file named, so that the person
// at the machine knows what to remove.
#pragma once

#include "Result.h"

#include <optional>
#include <string>
#include <vector>

namespace serial {

// The folders that may hold lock files, in the order they are written to.
inline const std::vector<std::string> lockFolders{"/run/lock", "/var/lock"};

// A program that holds a device is a port::Holder (Result.h), told in words
// by port::holderText. Its lock file names no running program
// (Holder::named false) when it holds no PID (garbage, empty or cut short
// for longer than a writer takes), is too large for a lock, is anything but
// a regular file (a link, a FIFO), cannot be read, or names a process that
// has gone and could not be removed. Such a lock holds the device until
// someone removes it.
using port::Holder;

// The lock file names the convention gives the device at `path`: under
// /dev/ the rest of the path with '/' as '_' ("/dev/pts/3": "LCK..pts_3"),
// as minicom, picocom and tio name them. Elsewhere the whole path, made
// absolute, with '/' as '_' ("/tmp/pts/0": "LCK.._tmp_pts_0"), so that two
// devices of the same last name have locks of their own (minicom names
// those by the last part alone: it and this library do not see each
// other's locks on a device outside /dev). The name of the device that a
// link such as /dev/serial/by-id/... leads to comes too, without repeats.
std::vector<std::string> lockFileNames(const std::string& path);

// The live program that holds the device at `path`, by its lock files in
// `folders` or else by a flock on it (/proc/locks); nothing when none does.
// A lock file that names no running program holds it too (Holder::named
// false); one whose process has gone does not. This process is never its
// own holder. For a status text, such as "in use by minicom (PID 1234)".
std::optional<Holder> lockHolder(const std::string& path, const std::vector<std::string>& folders = lockFolders);

// The lock files of one device, held while it is open: removed when the
// object goes, if they still name this process.
class LockFiles {
public:
    LockFiles() = default;
    ~LockFiles() { release(); }
    LockFiles(LockFiles&& other) noexcept;
    LockFiles& operator=(LockFiles&& other) noexcept;
    LockFiles(const LockFiles&) = delete;
    LockFiles& operator=(const LockFiles&) = delete;

    // Takes the device's lock files in the first folder of `folders` that
    // exists, after removing those whose process has gone. Fails when a
    // live program holds one, with who it is (Error::holder), and when a
    // lock names no running program (Holder::named false), which is left
    // where it is. A folder that cannot be written to (no right to) takes
    // nothing and refuses nothing more.
    port::Result<void> take(const std::string& path, const std::vector<std::string>& folders = lockFolders);

    // Whether take() removed a lock left by a process that has gone.
    [[nodiscard]] bool removedStale() const { return removedStale_; }

    void release();

private:
    std::vector<std::string> held_;
    bool removedStale_ = false;
};

}  // namespace serial
