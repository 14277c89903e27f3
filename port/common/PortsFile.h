// The port names a user sets once in a file, for a program started from a
// menu, where no PORT_COMn can be given. One line per port, COMn=NAME, NAME
// being what PORT_COMn would hold (a device or an rfc2217:// URL); blank
// lines and lines that begin with '#' are skipped. A line that is anything
// else is reported and ignored: its port is not guessed from it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace port {

// What one ports file says: the names by COM number, as written, and one
// text per ignored line ("FILE:LINE: why: the line").
struct PortNames {
    std::map<unsigned, std::string> names;
    std::vector<std::string> problems;
};

// The largest ports file that is read; a larger one is reported, not read.
inline constexpr std::size_t maxPortsFileSize = std::size_t{64} * 1024;

// Parses the text of a ports file; `file` names it in the problems.
PortNames parsePortNames(std::string_view text, std::string_view file);

struct ConfiguredName {
    std::string name;
    std::string file;  // the ports file that gave it
};

// The name that the first of the platform's ports files to name COMn gives
// it, or nothing. Each problem of a file read is written on stderr once in
// the process's life, however often the file is read.
std::optional<ConfiguredName> configuredName(unsigned number);

// The problems of the ports files read by the last configuredName(), one per
// line; empty when they had none. For the library's text about the port.
std::string portsFileProblems();

namespace platform {

// The ports files, in the order they are looked up (the user's before the
// system's); a file that does not exist is skipped.
std::vector<std::string> portsFiles();

}  // namespace platform
}  // namespace port
