#include "ChangeWatcher.h"

#include "MissedChanges.h"
#include "Platform.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace serial {
namespace {

constexpr int watchedLines = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG;

// TIOCMIWAIT returns only at a change or a signal: this one, sent to the
// thread alone, ends its wait. It is one that programs leave alone; a
// program that has a handler of its own for it is not watched.
int wakeSignal() { return SIGRTMAX - 2; }

extern "C" void onWake(int) {}

bool wakeSignalReady()
{
    struct sigaction current {};
    if (sigaction(wakeSignal(), nullptr, &current) != 0) return false;
    if (current.sa_handler == onWake) return true;
    if (current.sa_handler != SIG_DFL) return false;
    struct sigaction wake {};
    wake.sa_handler = onWake;  // no SA_RESTART: the wait ends with EINTR
    sigemptyset(&wake.sa_mask);
    return sigaction(wakeSignal(), &wake, nullptr) == 0;
}

struct Levels {
    int lines = 0;
    serial_icounter_struct counts{};
};

bool readLevels(int fd, Levels& levels)
{
    return ioctl(fd, TIOCGICOUNT, &levels.counts) == 0 && ioctl(fd, TIOCMGET, &levels.lines) == 0;
}

struct Line {
    port::Input input;
    int bit;
    int serial_icounter_struct::*count;
};
constexpr Line lines[] = {
    {port::Input::CTS, TIOCM_CTS, &serial_icounter_struct::cts},
    {port::Input::DSR, TIOCM_DSR, &serial_icounter_struct::dsr},
    {port::Input::DCD, TIOCM_CAR, &serial_icounter_struct::dcd},
    {port::Input::RI, TIOCM_RNG, &serial_icounter_struct::rng},
};

}  // namespace

bool ChangeWatcher::start(int fd)
{
    if (tried_) return running_;
    tried_ = true;
    Levels levels;
    if (!readLevels(fd, levels) || !wakeSignalReady()) return false;
    fd_ = fd;
    watching_ = true;
    // The thread takes no signal but the one that wakes it.
    sigset_t all, before;
    sigfillset(&all);
    sigdelset(&all, wakeSignal());
    pthread_sigmask(SIG_SETMASK, &all, &before);
    running_ = pthread_create(&thread_, nullptr, &ChangeWatcher::watch, this) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    watching_ = running_;
    return running_;
}

void ChangeWatcher::stop()
{
    if (!running_) return;
    pthread_mutex_lock(&lock_);
    stopping_ = true;
    pthread_mutex_unlock(&lock_);
    // A signal that comes just before the thread waits again is lost: it is
    // sent until the thread has ended.
    for (;;) {
        pthread_kill(thread_, wakeSignal());
        timespec limit{};
        clock_gettime(CLOCK_REALTIME, &limit);
        limit.tv_nsec += 10'000'000;
        if (limit.tv_nsec >= 1'000'000'000) {
            limit.tv_sec += 1;
            limit.tv_nsec -= 1'000'000'000;
        }
        if (pthread_timedjoin_np(thread_, nullptr, &limit) == 0) break;
    }
    running_ = false;
}

bool ChangeWatcher::take(port::TimedChanges& changes)
{
    pthread_mutex_lock(&lock_);
    const bool watching = watching_;
    changes = pending_;
    pending_ = {};
    pthread_mutex_unlock(&lock_);
    return watching || !changes.changes.empty() || changes.untimed > 0;
}

void* ChangeWatcher::watch(void* self)
{
    static_cast<ChangeWatcher*>(self)->watch();
    return nullptr;
}

void ChangeWatcher::watch()
{
    Levels before;
    readLevels(fd_, before);
    for (;;) {
        const int waited = ioctl(fd_, TIOCMIWAIT, watchedLines);
        const int error = errno;
        pthread_mutex_lock(&lock_);
        const bool stopping = stopping_;
        pthread_mutex_unlock(&lock_);
        if (stopping) return;
        if (waited != 0 && error == EINTR) continue;
        const auto at = port::platform::now();
        Levels after;
        if (waited != 0 || !readLevels(fd_, after)) break;  // refused, or the device has gone
        pthread_mutex_lock(&lock_);
        for (const Line& line : lines) {
            const std::uint32_t counted =
                port::MissedChanges::since(static_cast<std::uint32_t>(before.counts.*line.count),
                                           static_cast<std::uint32_t>(after.counts.*line.count));
            const bool on = (after.lines & line.bit) != 0;
            const bool same = on == ((before.lines & line.bit) != 0);
            if (counted == 0 && same) continue;
            // A change the count has not caught yet is one change.
            const std::uint32_t changes = counted == 0 ? 1 : counted;
            const port::TimedChange change{at, line.input, on, port::roundTrips(same ? changes : changes - 1, same)};
            if (!pending_.changes.try_push_back(change)) pending_.untimed += changes;
        }
        pthread_mutex_unlock(&lock_);
        before = after;
    }
    pthread_mutex_lock(&lock_);
    watching_ = false;
    pthread_mutex_unlock(&lock_);
}

}  // namespace serial
