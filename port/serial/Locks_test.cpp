// The UUCP-style lock files and the flock holder, in a lock folder of the
// test's own: what is honoured, what is stale, what is written.
#include "Locks.h"
#include "Condition.h"
#include "TextPrinting.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file)
{
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// Replaces what the file held. The stream is a temporary, closed at the end of the statement, so
// the text is in the file before the library reads it.
void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// A PID whose process has gone.
int deadPid()
{
    const pid_t child = fork();
    if (child == 0) _exit(0);
    // Until it is reaped the child is a zombie, for which kill(pid, 0) still succeeds, and its PID
    // would count as alive.
    waitpid(child, nullptr, 0);
    return child;
}

class LockFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // The PID in the name keeps test processes running at the same time out of each other's
        // locks.
        folder = fs::temp_directory_path() / ("vorlan-locks-" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    [[nodiscard]] std::vector<std::string> folders() const { return {folder.string()}; }
    // A device path that names no file, so that no flock a program on this
    // machine holds on a real device can answer for it: only the lock files
    // in the test's folder do.
    [[nodiscard]] std::string device(const std::string& name) const { return (folder / "dev" / name).string(); }
    // The lock file of device(name).
    [[nodiscard]] fs::path lock(const std::string& name) const
    {
        // The path is outside /dev/, so its last part names the lock: "pts_7" gives LCK..pts_7. It
        // does not exist either, so no second name comes from resolving it.
        return folder / ("LCK.." + serial::lockFileNames(device(name)).front());
    }

    fs::path folder;
};

TEST(LockFileNames, FollowMinicomAndCoverTheDeviceALinkLeadsTo)
{
    // As minicom, picocom and tio name them.
    EXPECT_EQ(serial::lockFileNames("/dev/pts/3"), std::vector<std::string>{"pts_3"});
    EXPECT_EQ(serial::lockFileNames("/dev/ttyUSB0"), std::vector<std::string>{"ttyUSB0"});
    EXPECT_EQ(serial::lockFileNames("/dev/serial/by-id/usb-FTDI_x-if00-port0"),
              std::vector<std::string>{"serial_by-id_usb-FTDI_x-if00-port0"});
    EXPECT_EQ(serial::lockFileNames("/tmp/vorlan-devpts-x/0"), std::vector<std::string>{"0"});
    const fs::path link = fs::temp_directory_path() / ("vorlan-link-" + std::to_string(getpid()));
    // The link's own name comes first, then that of the device it resolves to.
    fs::create_symlink("/dev/null", link);
    EXPECT_EQ(serial::lockFileNames(link.string()), (std::vector<std::string>{link.filename().string(), "null"}));
    fs::remove(link);
}

TEST_F(LockFolder, ALockIsWrittenAsMinicomWritesItAndRemovedWithItsHolder)
{
    {
        // The inner block ends the object's life before the folder is looked at again, so its
        // destructor has to do the removing.
        serial::LockFiles locks;
        ASSERT_TRUE(locks.take(device("pts_7"), folders()));
        char expected[16];
        std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(getpid()));
        EXPECT_EQ(contents(lock("pts_7")), expected);
        EXPECT_EQ(fs::status(lock("pts_7")).permissions() & fs::perms::all, fs::perms(0644));
        EXPECT_FALSE(locks.removedStale());
        // This process is never its own holder.
        EXPECT_EQ(serial::lockHolder(device("pts_7"), folders()), std::nullopt);
    }
    EXPECT_FALSE(fs::exists(lock("pts_7")));
    // Only what the folder holds is left there.
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(LockFolder, ALiveHolderRefusesAGoneOneIsRemovedAndAnUnreadableOneRefuses)
{
    // A holderPid of 0 in a refused case means that the lock is reported without a process.
    const struct {
        const char* name;
        std::string text;
        bool taken;
        int holderPid;
    } cases[] = {
        {"live, padded as minicom writes", "         1\n", false, 1},
        {"live, bare", "1", false, 1},
        {"gone", std::to_string(deadPid()) + "\n", true, 0},
        {"this process's own", std::to_string(getpid()) + "\n", true, 0},
        {"no PID in it", "garbage\n", false, 0},
        {"empty", "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(lock("ttyUSB0"), c.text);
        serial::LockFiles locks;
        const auto taken = locks.take(device("ttyUSB0"), folders());
        EXPECT_EQ(bool(taken), c.taken);
        if (c.taken) {
            // The file now holds this process's PID, which is passed over, and the flock lookup
            // ends at once because the device path does not exist.
            EXPECT_EQ(serial::lockHolder(device("ttyUSB0"), folders()), std::nullopt);
        } else {
            ASSERT_TRUE(taken.error().holder);
            EXPECT_EQ(taken.error().holder->pid, c.holderPid);
            EXPECT_EQ(taken.error().holder->lock, lock("ttyUSB0").string());
            EXPECT_EQ(contents(lock("ttyUSB0")), c.text) << "another's lock was touched";
        }
        // After a success this removes the lock; after a refusal nothing is held and the planted
        // file stays, so the next line clears it for the next case.
        locks.release();
        fs::remove(lock("ttyUSB0"));
    }
}

TEST_F(LockFolder, AStaleLockIsReportedAsRemoved)
{
    write(lock("ttyS4"), std::to_string(deadPid()) + "\n");
    serial::LockFiles locks;
    ASSERT_TRUE(locks.take(device("ttyS4"), folders()));
    EXPECT_TRUE(locks.removedStale());
}

TEST_F(LockFolder, TheHolderOfALockIsNamedByItsProgram)
{
    write(lock("ttyUSB1"), "         1\n");
    const auto holder = serial::lockHolder(device("ttyUSB1"), folders());
    ASSERT_TRUE(holder.has_value());
    std::string init;
    // What runs as PID 1 differs between systems, so the expected name is read from where the
    // library reads it.
    std::getline(std::ifstream("/proc/1/comm"), init);
    EXPECT_EQ(holder->program, init);
    EXPECT_EQ(port::holderText(*holder), init + " (PID 1)");
    EXPECT_EQ(port::holderText(port::Holder{}), "another program");
}

TEST_F(LockFolder, AFolderThatIsNotThereTakesNothingAndRefusesNothing)
{
    serial::LockFiles locks;
    // With no folder to write in, take() succeeds holding nothing.
    EXPECT_TRUE(locks.take(device("ttyUSB0"), {(folder / "none").string()}));
}

TEST_F(LockFolder, AFlockHolderIsFoundThroughProcLocks)
{
    const fs::path device = folder / "device";
    // The flock lookup needs a path that exists, but a regular file will do: /proc/locks is
    // matched by device number and inode.
    write(device, "");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(device.c_str(), O_RDONLY);
        // The lock has to be another process's, since the lookup skips entries with the caller's
        // own PID.
        flock(fd, LOCK_EX);
        (void)!::write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    // Blocks until the child has called flock; without this the lookup could run before the lock
    // is there.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const auto holder = serial::lockHolder(device.string(), folders());
    // Done before the checks on the holder, because a failing ASSERT returns from the test and
    // would leave the child paused for good.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, child);
    EXPECT_EQ(holder->lock, "flock");
    // The kernel closed the child's descriptor when it died, which dropped the flock with it.
    EXPECT_EQ(serial::lockHolder(device.string(), folders()), std::nullopt);
}

}  // namespace
