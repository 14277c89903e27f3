// SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C, a closed terminal, a logout)
// end the program within a second, whatever it is doing.
//
// Where it can, the program closes as the user would, so that Unload gives
// the port back: the handler only writes to a pipe, and the event loop
// closes the window. A second signal while the window closes starts nothing
// new. A signal while an error is shown answers the message box, and the
// program ends with status 1 as after OK.
//
// The event loop reads that pipe only between calls into the Port library,
// and a library can stay inside one for ever (an open or a read that never
// returns, which the handler's SA_RESTART resumes). So a thread that only
// waits ends the process half a second after the first signal if it has not
// ended by then, with the status it would have ended with; the Port call
// under way then never returns and the port is not closed. The half second
// runs from the first signal: later ones neither cut the end shorter nor
// make it longer.
#pragma once

#include <QSocketNotifier>
#include <QWidget>

// Takes the signals from then on: first thing in main, so that even one
// that comes while the display opens ends the program as any other does.
void watchSignals();

// The status the program ends with if a signal has to cut it short: 0, as
// after the window closed, until an error has ended the program.
void setStatusOnSignal(int status);

// Once the window exists: a signal from then on (and one that came before)
// closes it at the event loop's next turn.
class CloseOnSignals {
public:
    explicit CloseOnSignals(QWidget& window);
    CloseOnSignals(const CloseOnSignals&) = delete;
    CloseOnSignals& operator=(const CloseOnSignals&) = delete;

private:
    QSocketNotifier notifier_;
    bool closing_ = false;
};
