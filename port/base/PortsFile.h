// The port names a user sets once in a file, for a program started from a
// menu, where no PORT_COMn can be given. One line per port, COMn=NAME, NAME
// being what PORT_COMn would hold (a device or an rfc2217:// URL); blank
// lines and lines that begin with '#' are skipped. A line that is anything
// else is reported and ignored: its port is not guessed from it. A file
// that cannot be read, or whose line for a port is refused, names that port
// nothing, and no other device stands in for it (ConfiguredName::broken).
#pragma once

#include "InplaceVector.h"
#include "Text.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace port {

// The problems of the ports files that are kept to be told; a file with
// more says so in its last.
inline constexpr std::size_t maxPortsFileProblems = 8;
using PortsFileProblems = InplaceVector<Text, maxPortsFileProblems>;

// `text` without the blanks around it: those of a name in a ports file or
// in PORT_COMn are not part of the name.
std::string_view trimmed(std::string_view text);

// What one ports file says of one port: the name it gives it, as written
// (empty when it names it not), and one text per ignored line of the whole
// file ("FILE:LINE: why: the line").
struct PortNames {
    Text name;
    PortsFileProblems problems;
    // The first ignored line that begins with the port's name, such as
    // "COM1 /dev/ttyUSB0" or "COM1=": it was meant to name the port. 0 for
    // none; when a later line names the port, that one counts.
    unsigned refusedLine = 0;
    Text refusedWhy;  // why that line was ignored
};

// The largest ports file that is read; a larger one is reported, not read.
inline constexpr std::size_t maxPortsFileSize = std::size_t{64} * 1024;

// Parses the text of a ports file for COM`number`; `file` names it in the
// problems.
PortNames parsePortNames(std::string_view text, std::string_view file, unsigned number);

struct ConfiguredName {
    Text name;
    Text file;  // the ports file that gave it, or that was to
    // What stops `file` from naming the port, when it cannot be read ("not
    // a regular file (a FIFO): not read") or its line for the port is
    // refused ("no name after '='", on `brokenLine`). `name` is then empty:
    // the port is to be left alone, not guessed.
    Text broken = {};
    unsigned brokenLine = 0;  // 0 when the whole file is
};

// The name that the first of the platform's ports files to name COMn gives
// it, or what stops the first file that cannot from naming it, or nothing.
// Each problem of a file read is written on stderr once in the process's
// life, however often the file is read.
std::optional<ConfiguredName> configuredName(unsigned number);

// The problems of the ports files read by the last configuredName(), each
// after a ';' but the first; empty when they had none. For the library's
// text about the port, which tells a broken entry in its condition already:
// that one is left out here.
Text portsFileProblems();

namespace platform {

// The ports files, in the order they are looked up (the user's before the
// system's); a file that does not exist is skipped.
using PortsFiles = InplaceVector<Text, 4>;
PortsFiles portsFiles();

// What reading a ports file gave: whether anything is at the path, how many
// bytes went into the buffer, and why it was not read ("cannot be read:
// REASON", "not a regular file (a FIFO)"), empty when it was.
struct PortsFileRead {
    bool found = false;
    std::size_t size = 0;
    Text problem;
};

// Reads the file at `path` into `buffer`, as much as it holds. Only a
// regular file is read, and nothing blocks, whatever a shared folder puts at
// the path (a FIFO, a link to a terminal). A platform whose files cannot be
// such things may leave it to the core, which reads with the C library.
PortsFileRead readPortsFile(const Text& path, std::span<char> buffer);

}  // namespace platform
}  // namespace port
