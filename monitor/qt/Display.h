// Qt ends the program with qFatal, and so with a core dump, when no display
// can be opened. openApplication() turns that into one line on stderr and
// exit status 1.
#pragma once

#include <QApplication>

#include <memory>

// The application on the display that the environment names; never returns
// when there is none.
std::unique_ptr<QApplication> openApplication(int& argc, char* argv[]);

// Whether the platform shows nothing that a user could answer ("offscreen",
// "minimal"): a message box there would wait for ever.
bool nobodyCanAnswer();
