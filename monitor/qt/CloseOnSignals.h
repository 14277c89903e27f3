// SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C, a closed terminal, a logout)
// close the window as the user would, so that Unload gives the port back:
// the handler only writes to a pipe, and the event loop closes the window.
// A second signal while the window closes starts nothing new, nor does
// one while the program ends after the event loop. A signal
// while an error is shown answers the message box, and the program ends
// with status 1 as after OK.
#pragma once

#include <QSocketNotifier>
#include <QWidget>

class CloseOnSignals {
public:
    explicit CloseOnSignals(QWidget& window);
    ~CloseOnSignals();
    CloseOnSignals(const CloseOnSignals&) = delete;
    CloseOnSignals& operator=(const CloseOnSignals&) = delete;

private:
    int readEnd_ = -1;
    QSocketNotifier notifier_;
    bool closing_ = false;
};
