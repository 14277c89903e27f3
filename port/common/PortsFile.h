// The port names a user sets once in a file, for a program started from a
// menu, where no PORT_COMn can be given. One line per port, COMn=NAME, NAME
// being what PORT_COMn would hold (a device or an rfc2217:// URL); blank
// lines and lines that begin with '#' are skipped. A line that is anything
// else is reported and ignored: its port is not guessed from it.
#pragma once

#include "InplaceVector.h"
#include "Text.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace port {

// The problems of the ports files that are kept to be told; a file with
// more says so in its last.
inline constexpr std::size_t maxPortsFileProblems = 8;
using PortsFileProblems = InplaceVector<Text, maxPortsFileProblems>;

// What one ports file says of one port: the name it gives it, as written
// (empty when it names it not), and one text per ignored line of the whole
// file ("FILE:LINE: why: the line").
struct PortNames {
    Text name;
    PortsFileProblems problems;
};

// The largest ports file that is read; a larger one is reported, not read.
inline constexpr std::size_t maxPortsFileSize = std::size_t{64} * 1024;

// Parses the text of a ports file for COM`number`; `file` names it in the
// problems.
PortNames parsePortNames(std::string_view text, std::string_view file, unsigned number);

struct ConfiguredName {
    Text name;
    Text file;  // the ports file that gave it
};

// The name that the first of the platform's ports files to name COMn gives
// it, or nothing. Each problem of a file read is written on stderr once in
// the process's life, however often the file is read.
std::optional<ConfiguredName> configuredName(unsigned number);

// The problems of the ports files read by the last configuredName(), each
// after a ';' but the first; empty when they had none. For the library's
// text about the port.
Text portsFileProblems();

namespace platform {

// The ports files, in the order they are looked up (the user's before the
// system's); a file that does not exist is skipped.
using PortsFiles = InplaceVector<Text, 4>;
PortsFiles portsFiles();

}  // namespace platform
}  // namespace port
