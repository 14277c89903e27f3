/*
 * Flattens line breaks in an error's text before printing it.
 */
#include "HandlerErrors.h"

#include <cstdio>

namespace monitor {

void printErrorLine(const std::string& message)
{
    std::string line = message;
    // "a\r\nb" becomes "a", two spaces, "b".
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace monitor
