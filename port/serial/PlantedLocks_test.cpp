// Lock files as another local user may plant them in /run/lock (mode 1777):
// a FIFO, links, huge files, garbage, and the PIDs of the old and new
// conventions. Each is planted in a lock folder of the test's own, and each
// call is made in a child process of its own with a deadline, so that a
// call that would hang fails the test instead of blocking it.
#include "Locks.h"
#include "Condition.h"
#include "TextPrinting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What `call` gives, made in a child process that is killed when it has not
// answered after `limit`: nothing then.
std::optional<std::string> bounded(const std::function<std::string()>& call,
                                   std::chrono::milliseconds limit = 3000ms)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const std::string answer = call();
        std::size_t done = 0;
        while (done < answer.size()) {
            const ssize_t n = write(pipeFds[1], answer.data() + done, answer.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(pipeFds[1]);
    std::string answer;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) break;
        pollfd ready{pipeFds[0], POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char bytes[512];
        const ssize_t n = read(pipeFds[0], bytes, sizeof bytes);
        if (n <= 0)
            ended = true;
        else
            answer.append(bytes, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    if (!ended) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!ended || !WIFEXITED(status)) return std::nullopt;
    return answer;
}

// A PID whose process has gone.
int deadPid()
{
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

std::string binary(std::int32_t pid)
{
    std::string bytes(sizeof pid, '\0');
    std::memcpy(bytes.data(), &pid, sizeof pid);
    return bytes;
}

std::string contents(const fs::path& file)
{
    std::ostringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    return text.str();
}

std::string initName()
{
    std::string name;
    std::getline(std::ifstream("/proc/1/comm"), name);
    return name;
}

// What the library says of a lock, as one line.
std::string told(const std::optional<port::Holder>& holder)
{
    if (!holder) return "nobody";
    if (!holder->named) return "names nobody: " + std::string(holder->lock);
    return "held by " + std::string(port::holderText(*holder)) + ": " + std::string(holder->lock);
}

// Sets a file's times back, so that it is no lock being written.
void age(const fs::path& file)
{
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class PlantedLock : public testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("vorlan-planted-" + std::to_string(getpid()));
        fs::create_directories(folder);
        device = (folder / "dev" / "ttyUSB0").string();
        lock = folder / ("LCK.." + serial::lockFileNames(device).front());
    }
    void TearDown() override
    {
        if (master >= 0) close(master);
        fs::remove_all(folder);
    }

    [[nodiscard]] std::vector<std::string> folders() const { return {folder.string()}; }

    // The slave of a pty of the test's own, that no one writes to: a read
    // of it blocks.
    std::string ptySlave()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
        return ptsname(master);
    }

    fs::path folder;
    std::string device;
    fs::path lock;
    int master = -1;
};

// What one planted lock makes of the calls.
enum class Taken {
    Yes,         // the port is taken, no lock was there that held it
    StaleGone,   // taken, after removing the lock of a process that has gone
    Refused,     // refused, with the live holder the lock names
    Unnamed,     // refused: the lock names no running program; it stays
};

TEST_F(PlantedLock, NoneHangsOrFollowsALinkAndEachIsToldForWhatItIs)
{
    const std::string init = initName();
    const std::string live = "held by " + init + " (PID 1): ";
    const int gone = deadPid();
    const fs::path passwdFile = "/etc/passwd";
    const std::string passwd = contents(passwdFile);

    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> plant;  // false: cannot be planted here
        std::string holder;                          // what lockHolder tells, the lock's path after it
        Taken taken;
    };
    const auto text = [](const std::string& bytes, bool old) {
        return [bytes, old](const fs::path& file) {
            std::ofstream(file, std::ios::binary) << bytes;
            if (old) age(file);
            return true;
        };
    };
    const auto link = [](const std::string& target) {
        return [target](const fs::path& file) {
            if (target.empty()) return false;
            fs::create_symlink(target, file);
            return true;
        };
    };
    const std::string slave = ptySlave();
    const Case cases[] = {
        {"a FIFO", [](const fs::path& file) { return mkfifo(file.c_str(), 0666) == 0; }, "names nobody: ", Taken::Unnamed},
        {"a link to a pty slave that no one writes to", link(slave), "names nobody: ", Taken::Unnamed},
        {"a link to /dev/zero", link("/dev/zero"), "names nobody: ", Taken::Unnamed},
        {"a link to /etc/passwd", link("/etc/passwd"), "names nobody: ", Taken::Unnamed},
        {"a link that leads nowhere", link((folder / "nowhere").string()), "names nobody: ", Taken::Unnamed},
        {"a link to a lock of init's",
         [&](const fs::path& file) {
             std::ofstream(folder / "real") << "         1\n";
             fs::create_symlink(folder / "real", file);
             return true;
         },
         "names nobody: ", Taken::Unnamed},
        {"a folder", [](const fs::path& file) { return fs::create_directory(file); }, "names nobody: ", Taken::Unnamed},
        {"a socket",
         [](const fs::path& file) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             if (file.string().size() >= sizeof address.sun_path) return false;
             std::strcpy(address.sun_path, file.c_str());
             const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             close(fd);
             return bound;
         },
         "names nobody: ", Taken::Unnamed},
        {"1 GiB of NUL bytes (sparse)",
         [](const fs::path& file) {
             const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
             const bool made = fd >= 0 && ftruncate(fd, off_t(1) << 30) == 0;
             if (fd >= 0) close(fd);
             age(file);
             return made;
         },
         "names nobody: ", Taken::Unnamed},
        {"1 MB of digits", text(std::string(1 << 20, '7'), true), "names nobody: ", Taken::Unnamed},
        {"a PID and then too much", text("         1\n" + std::string(100, ' '), true), "names nobody: ",
         Taken::Unnamed},
        {"garbage", text("garbage\n", false), "names nobody: ", Taken::Unnamed},
        {"garbage in four bytes", text("ab\nc", true), "names nobody: ", Taken::Unnamed},
        {"PID 0", text("         0\n", false), "names nobody: ", Taken::Unnamed},
        {"a PID of too many digits", text("99999999999999999999\n", false), "names nobody: ", Taken::Unnamed},
        {"a negative PID", text("-1\n", true), "names nobody: ", Taken::Unnamed},
        {"a PID glued to text", text("1abc\n", false), "names nobody: ", Taken::Unnamed},
        {"empty, made long ago", text("", true), "names nobody: ", Taken::Unnamed},
        {"only padding, made long ago", text("      ", true), "names nobody: ", Taken::Unnamed},
        {"empty, just made: being written", text("", false), "held by another program: ", Taken::Refused},
        {"only padding, just made", text("     ", false), "held by another program: ", Taken::Refused},
        {"a part of a binary PID, just made", text(binary(1).substr(0, 2), false), "held by another program: ",
         Taken::Refused},
        {"a part of a binary PID, made long ago", text(binary(1).substr(0, 2), true), "names nobody: ",
         Taken::Unnamed},
        {"ASCII, live, padded as minicom writes it", text("         1\n", true), live, Taken::Refused},
        {"ASCII, live, bare", text("1", true), live, Taken::Refused},
        {"ASCII, live, with a word after it", text("1 minicom\n", true), live, Taken::Refused},
        {"ASCII, gone", text(std::to_string(gone) + "\n", true), "nobody", Taken::StaleGone},
        {"ASCII, gone, padded", text(std::string(10 - std::to_string(gone).size(), ' ') + std::to_string(gone) + "\n", false),
         "nobody", Taken::StaleGone},
        {"binary, live", text(binary(1), true), live, Taken::Refused},
        {"binary, gone", text(binary(gone), true), "nobody", Taken::StaleGone},
        {"binary, PID 0", text(binary(0), true), "names nobody: ", Taken::Unnamed},
        {"binary, negative", text(binary(-1), true), "names nobody: ", Taken::Unnamed},
        {"no lock at all", [](const fs::path&) { return true; }, "nobody", Taken::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.plant(lock)) {
            ADD_FAILURE() << "could not plant it";
            continue;
        }
        const std::string lockPath = lock.string();
        const std::string expected = c.holder == "nobody" ? c.holder : c.holder + lockPath;

        // lockHolder.
        const auto holder = bounded([&] { return told(serial::lockHolder(device, folders())); });
        EXPECT_EQ(holder.value_or("no answer in time"), expected) << "lockHolder";

        // LockFiles::take, and what it left in the folder while it held the port.
        const auto took = bounded([&] {
            serial::LockFiles locks;
            const auto taken = locks.take(device, folders());
            if (!taken) return "refused, " + told(taken.error().holder);
            std::ifstream written(lock);
            long pid = 0;
            written >> pid;
            return std::string(locks.removedStale() ? "taken, stale removed" : "taken") +
                   (pid == getpid() ? ", locked" : ", not locked");
        });
        const std::string tookText = took.value_or("no answer in time");
        switch (c.taken) {
        case Taken::Yes: EXPECT_EQ(tookText, "taken, locked") << "take"; break;
        case Taken::StaleGone: EXPECT_EQ(tookText, "taken, stale removed, locked") << "take"; break;
        case Taken::Refused:
        case Taken::Unnamed: EXPECT_EQ(tookText, "refused, " + expected) << "take"; break;
        }
        // A refusal touches nothing: what was planted is still there as it was.
        if (c.taken == Taken::Refused || c.taken == Taken::Unnamed) {
            std::error_code error;
            EXPECT_TRUE(fs::exists(fs::symlink_status(lock, error))) << "the planted lock was removed";
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(lock))) << "the lock was left behind";
        }
        EXPECT_FALSE(fs::exists(folder / "nowhere")) << "a lock was written through a link";
        EXPECT_EQ(contents(passwdFile), passwd);
        // Nothing but the lock and what it leads to is left in the folder.
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_TRUE(entry.path() == lock || entry.path().filename() == "real")
                << "left behind: " << entry.path();
        fs::remove_all(lock);
        fs::remove_all(folder / "real");
    }
}

TEST_F(PlantedLock, TheConditionNamesALockThatNamesNobodyAndSaysItMayBeRemoved)
{
    std::ofstream(lock) << "garbage\n";
    serial::LockFiles locks;
    const auto taken = locks.take(device, folders());
    ASSERT_FALSE(taken);
    // As LinuxDevice.cpp passes the holder on, and ComPort makes the status.
    ASSERT_TRUE(taken.error().holder);
    const port::Status status{port::Condition::InUse, 0, port::holderText(*taken.error().holder)};
    const port::PortName port{1, "/dev/ttyUSB0", {}};
    EXPECT_EQ(port::conditionText(port, port::Settings{}, status),
              "COM1 (/dev/ttyUSB0): a lock file that names no running program holds it: " + lock.string() +
                  ". Remove it if no program uses the port");
    // A live holder's text is as it was.
    const port::Status minicom{port::Condition::InUse, 0, "minicom (PID 1234)"};
    EXPECT_EQ(port::conditionText(port, port::Settings{}, minicom), "COM1 (/dev/ttyUSB0): in use by minicom (PID 1234)");
    EXPECT_EQ(port::conditionText(port, port::Settings{}, port::Status{port::Condition::InUse}),
              "COM1 (/dev/ttyUSB0): in use by another program");
}

TEST_F(PlantedLock, AnEmptyLockIsAnotherProgramsWhileItIsWrittenThenNamesNobody)
{
    std::ofstream(lock).flush();
    auto holder = serial::lockHolder(device, folders());
    ASSERT_TRUE(holder.has_value());
    EXPECT_TRUE(holder->named);
    EXPECT_EQ(port::holderText(*holder), "another program");
    // A time ahead is no younger: a planted file cannot be kept fresh so.
    const timespec ahead[2] = {{time(nullptr) + 3600, 0}, {time(nullptr) + 3600, 0}};
    utimensat(AT_FDCWD, lock.c_str(), ahead, 0);
    holder = serial::lockHolder(device, folders());
    ASSERT_TRUE(holder.has_value());
    EXPECT_FALSE(holder->named);
    // Filled in time, it is the writer's.
    std::ofstream(lock) << "         1\n";
    holder = serial::lockHolder(device, folders());
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, 1);
}

TEST_F(PlantedLock, ReleaseRemovesOnlyItsOwnLockAndNeverBlocks)
{
    const auto left = bounded([&] {
        serial::LockFiles locks;
        if (!locks.take(device, folders())) return std::string("refused");
        // Something else in its place: a FIFO, that a read would block on.
        fs::remove(lock);
        mkfifo(lock.c_str(), 0666);
        locks.release();
        return std::string(fs::is_fifo(lock) ? "left alone" : "removed");
    });
    ASSERT_TRUE(left.has_value()) << "release did not answer in time";
    EXPECT_EQ(*left, "left alone");
}

// In a folder of mode 1777, a user may not remove another's file: a stale
// lock of root's is one that a user can do nothing about but name.
TEST_F(PlantedLock, AStaleLockThatCannotBeRemovedNamesNobody)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant a lock of another user's";
    const fs::path shared = fs::path("/tmp") / ("vorlan-sticky-" + std::to_string(getpid()));
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    const fs::path stale = shared / ("LCK.." + serial::lockFileNames(device).front());
    std::ofstream(stale) << deadPid() << "\n";
    const auto took = bounded([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0) return std::string("no user");
        struct stat status {};
        if (stat(shared.c_str(), &status) != 0) return std::string("no user");
        serial::LockFiles locks;
        const auto taken = locks.take(device, {shared.string()});
        return taken ? std::string("taken") : "refused, " + told(taken.error().holder);
    });
    const bool kept = fs::exists(stale);
    fs::remove_all(shared);
    ASSERT_TRUE(took.has_value()) << "take did not answer in time";
    if (*took == "no user") GTEST_SKIP() << "user 65534 cannot reach /tmp";
    EXPECT_EQ(*took, "refused, names nobody: " + stale.string());
    EXPECT_TRUE(kept);
}

}  // namespace
