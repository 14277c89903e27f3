// The record's file on Linux: made with open(2), written with write(2).
#include "Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace port::platform {
namespace {

class LinuxRecordFile final : public RecordFile {
public:
    explicit LinuxRecordFile(int fd) : fd_(fd) {}
    ~LinuxRecordFile() override { ::close(fd_); }

    Result<void> write(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return Error{written < 0 ? static_cast<ErrorCode>(errno) : ENOSPC};
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    }

    bool stillThere() override
    {
        struct stat status {};
        return fstat(fd_, &status) == 0 && status.st_nlink > 0;
    }

private:
    int fd_;
};

}  // namespace

// Only a regular file is replaced: a device at the path (a serial port, the
// console) is refused before it is opened, since opening one alone may
// raise its lines. O_NONBLOCK and O_NOCTTY keep what appears at the path
// between the look and the open (a FIFO, a terminal) from holding the open
// or becoming the program's terminal; the regular-file check then refuses
// it.
Result<std::unique_ptr<RecordFile>> createRecordFile(const Text& path, bool replace)
{
    if (struct stat found{}; replace && lstat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode))
        return Error{0, "not a regular file", "lstat"};
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (replace ? 0 : O_EXCL);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) return Error{static_cast<ErrorCode>(errno), {}, "open"};
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Error{0, "not a regular file", "fstat"};
    }
    if (replace && ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return Error{static_cast<ErrorCode>(error), {}, "ftruncate"};
    }
    std::unique_ptr<RecordFile> file(new LinuxRecordFile(fd));
    if (!file) {
        ::close(fd);
        return Error{ENOMEM, {}, "new"};
    }
    return file;
}

bool isFolder(const Text& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Text environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? Text(value) : Text();
}

}  // namespace port::platform
