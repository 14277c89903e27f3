#include "CloseOnSignals.h"

#include <QApplication>
#include <QDialog>

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr std::array caught{SIGTERM, SIGINT, SIGHUP};

// Room for the window to close, the port to close and the program to end
// as it does at any close (a few milliseconds, more over a network), and
// still within a second of the signal.
constexpr auto timeToEndAlone = std::chrono::milliseconds(500);

// Neither the pipe nor the semaphore is ever closed: a signal may come at
// any moment of the end, and the handler must never write to a descriptor
// that something else has opened since under the same number.
int windowReadEnd = -1;
int windowWriteEnd = -1;
sem_t signalled;
std::atomic<int> statusOnSignal{EXIT_SUCCESS};

void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // Nothing else is safe here. A full pipe already holds a byte to act on.
    [[maybe_unused]] const auto written = write(windowWriteEnd, &byte, 1);
    sem_post(&signalled);
    errno = saved;
}

[[noreturn]] void cannotWatch(const char* call)
{
    std::fprintf(stderr, "Cannot watch for signals (%s): %s\n", call, std::strerror(errno));
    std::exit(EXIT_FAILURE);
}

// The main thread may be inside a Port call that never returns. Nothing
// here may call the library itself (CLOSECOM): it is not made to be entered
// from a second thread, least of all in the middle of a call. What the
// library holds (descriptors, the flock, a serial port's exclusive flag)
// goes with the process, as after a kill; a lock file it made is left
// stale.
[[noreturn]] void endSoonAfterASignal()
{
    while (sem_wait(&signalled) != 0) {}  // a signal handled on this thread
    std::this_thread::sleep_for(timeToEndAlone);
    _exit(statusOnSignal.load());
}

}  // namespace

void watchSignals()
{
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) cannotWatch("pipe2");
    windowReadEnd = ends[0];
    windowWriteEnd = ends[1];
    if (sem_init(&signalled, 0, 0) != 0) cannotWatch("sem_init");
    std::thread(endSoonAfterASignal).detach();
    // SA_RESTART: a call under way in the main thread (the toolkit's, the
    // library's) goes on as if nothing had come, rather than failing with
    // EINTR in code that may not expect it; the watch ends it instead.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : caught) sigaction(signal, &action, nullptr);
}

void setStatusOnSignal(int status) { statusOnSignal.store(status); }

CloseOnSignals::CloseOnSignals(QWidget& window) : notifier_(windowReadEnd, QSocketNotifier::Read)
{
    QObject::connect(&notifier_, &QSocketNotifier::activated, &window, [this, &window] {
        std::array<char, 16> bytes{};
        while (read(windowReadEnd, bytes.data(), bytes.size()) > 0) {}
        // The error box: the program then ends with status 1, as after OK.
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
        if (closing_) return;
        closing_ = true;
        window.close();
    });
}
