// Times the changes of a device's input lines as they come, for the record
// of the lines: a thread waits in TIOCMIWAIT, which a UART's driver and
// several USB ones give, and stamps each wake with the levels and the
// kernel's counts of changes after it. A pty, and any driver that counts no
// changes (TIOCGICOUNT), is not watched.
#pragma once

#include "Device.h"

#include <pthread.h>

namespace serial {

class ChangeWatcher {
public:
    ChangeWatcher() = default;
    ChangeWatcher(const ChangeWatcher&) = delete;
    ChangeWatcher& operator=(const ChangeWatcher&) = delete;
    ~ChangeWatcher() { stop(); }

    // Starts watching `fd`, once; false where its driver cannot be watched.
    bool start(int fd);

    // Ends the thread; returns once it has, so that `fd` may be closed.
    void stop();

    // Moves the changes timed since the last call into `changes`; false
    // once the device cannot be (or no longer is) watched.
    bool take(port::TimedChanges& changes);

private:
    static void* watch(void* self);
    void watch();

    int fd_ = -1;
    bool tried_ = false;
    pthread_t thread_{};
    bool running_ = false;
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    // Shared with the thread, under lock_.
    port::TimedChanges pending_;
    bool watching_ = false;
    bool stopping_ = false;
};

}  // namespace serial
