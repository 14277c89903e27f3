#include "CloseOnSignals.h"

#include <QApplication>
#include <QDialog>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::array caught{SIGTERM, SIGINT, SIGHUP};

int writeEnd = -1;

void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // Nothing else is safe here. A full pipe already holds a byte to act on.
    [[maybe_unused]] const auto written = write(writeEnd, &byte, 1);
    errno = saved;
}

int openPipe()
{
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "Cannot watch for signals (pipe2): %s\n", std::strerror(errno));
        std::exit(EXIT_FAILURE);
    }
    writeEnd = ends[1];
    return ends[0];
}

}  // namespace

CloseOnSignals::CloseOnSignals(QWidget& window) : readEnd_(openPipe()), notifier_(readEnd_, QSocketNotifier::Read)
{
    QObject::connect(&notifier_, &QSocketNotifier::activated, &window, [this, &window] {
        std::array<char, 16> bytes{};
        while (read(readEnd_, bytes.data(), bytes.size()) > 0) {}
        // The error box: the program then ends with status 1, as after OK.
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
        if (closing_) return;
        closing_ = true;
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : caught) sigaction(signal, &action, nullptr);
}

// The program is ending by then: a signal that came now would cut short
// what is left of it, the Port library's own ending among it, so the
// signals are ignored rather than given back their default.
CloseOnSignals::~CloseOnSignals()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    for (const int signal : caught) sigaction(signal, &action, nullptr);
    notifier_.setEnabled(false);
    close(readEnd_);
    close(writeEnd);
    writeEnd = -1;
}
