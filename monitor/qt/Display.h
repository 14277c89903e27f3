// Qt ends the program with qFatal, and so with a core dump, when no display
// can be opened, and waits for ever on a display that takes the connection
// and never answers. openApplication() turns both into one line on stderr
// and exit status 1, the second after 10 s.
#pragma once

#include <QApplication>

#include <memory>

// The application on the display that the environment names; never returns
// when there is none.
std::unique_ptr<QApplication> openApplication(int& argc, char* argv[]);

// Whether the platform shows nothing that a user could answer ("offscreen",
// "minimal"): a message box there would wait for ever.
bool nobodyCanAnswer();
