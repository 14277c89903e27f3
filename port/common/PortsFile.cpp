/*
 * Finds the name that a ports file gives one port and gathers what is wrong with the files read on
 * the way. configuredName() takes the platform's files in order: readFile() loads one,
 * parsePortNames() checks each line of it, and the search stops at the first file that names the
 * port. The problems collect in one list, which is printed at the end of the search and stays
 * there for portsFileProblems() until the next search clears it. The file buffer and the lists are
 * shared by all calls, so searches must run one at a time.
 */
#include "PortsFile.h"

#include "Settings.h"
#include "Trace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace port {
namespace {

std::string_view trimmed(std::string_view text)
{
    // '\r' counts as blank so that a file with CRLF line ends leaves none at the end of a name.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A '#' after a blank in the name would be a comment to the eye, but names
// may hold one: such a line is refused rather than cut.
bool holdsComment(std::string_view name)
{
    // "/dev/ttyS0 # modem" is refused, while "/dev/tty#1" passes, as does a name that begins with
    // '#'.
    for (std::size_t at = name.find('#'); at != std::string_view::npos; at = name.find('#', at + 1))
        if (at > 0 && (name[at - 1] == ' ' || name[at - 1] == '\t')) return true;
    return false;
}

void add(PortsFileProblems& problems, const Text& problem)
{
    // A full list gives up its last entry for the notice: with room for 8, a ninth problem leaves
    // 7 and the notice, and later ones only write the notice again.
    if (problems.try_push_back(problem)) return;
    problems[problems.size() - 1] = "and more lines of the ports files are ignored";
}

struct FileText {
    bool found = false;
    std::string_view text;
    Text problem;
};

// Into one buffer, a file at a time: the caller is done with the text of one
// file before it reads the next.
FileText readFile(const Text& path)
{
    // The one byte beyond the limit tells a file of exactly 65536 bytes, which is accepted, from a
    // larger one.
    static std::array<char, maxPortsFileSize + 1> buffer;
    FileText file;
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        if (errno != ENOENT) file.problem = join(path, ": cannot be read: ", std::strerror(errno));
        return file;
    }
    // Set before the read, so a file that opens but fails later goes on as empty text: its problem
    // is kept and the next file is tried.
    file.found = true;
    const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), stream);
    if (std::ferror(stream))
        file.problem = join(path, ": cannot be read: ", std::strerror(errno));
    else if (count > maxPortsFileSize)
        file.problem = join(path, ": larger than ", maxPortsFileSize / 1024, " KiB: not read");
    else
        file.text = std::string_view(buffer.data(), count);
    std::fclose(stream);
    return file;
}

// Every problem once on stderr, however often the files are read.
void report(const PortsFileProblems& problems)
{
    static InplaceVector<Text, 4 * maxPortsFileProblems> reported;
    for (const Text& problem : problems) {
        // The whole text is compared, file and line number included, so the same mistake moved to
        // another line is printed again.
        if (std::find(reported.begin(), reported.end(), problem) != reported.end()) continue;
        (void)reported.try_push_back(problem);
        std::fputs(join("Port: ", escapeControls(problem), '\n').c_str(), stderr);
    }
    std::fflush(stderr);
}

PortsFileProblems lastProblems;

}  // namespace

PortNames parsePortNames(std::string_view text, std::string_view file, unsigned number)
{
    static constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    PortNames parsed;
    std::array<unsigned, maxPortNumber + 1> namedOn{};  // the line that named each port, 0 for none yet
    unsigned lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        // A last line without '\n' ends at the text's size; tail() is then asked for one past the
        // end and must give an empty view, which ends the loop.
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view written = head(text, end);
        text = tail(text, end + 1);
        const std::string_view line = trimmed(written);
        if (line.empty() || line.front() == '#') continue;

        const auto refuse = [&](const Text& why) {
            add(parsed.problems, join(file, ':', lineNumber, ": ", why, ", line ignored: ", line));
        };
        // Only the first '=' divides the line, so a name may hold others.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            refuse("not of the form COMn=NAME");
            continue;
        }
        const auto named = parsePortName(trimmed(head(line, equals)));
        const std::string_view name = trimmed(tail(line, equals + 1));
        if (!named)
            refuse(join("not a port name (COM1 to COM", maxPortNumber, ") before '='"));
        else if (name.empty())
            refuse("no name after '='");
        else if (holdsComment(name))
            refuse("a comment goes on a line of its own");
        else if (namedOn[*named] != 0)
            refuse(join("COM", *named, " is named on line ", namedOn[*named], " already"));
        else {
            // Lines for other ports are checked too, so the problems don't depend on `number`.
            // Only an accepted line claims its port: after a refused COM3 line, a later good one
            // still counts.
            if (*named == number) parsed.name = name;
            namedOn[*named] = lineNumber;
        }
    }
    return parsed;
}

std::optional<ConfiguredName> configuredName(unsigned number)
{
    lastProblems.clear();
    std::optional<ConfiguredName> found;
    for (const Text& path : platform::portsFiles()) {
        const FileText file = readFile(path);
        if (!file.problem.empty()) add(lastProblems, file.problem);
        if (!file.found) continue;
        const PortNames parsed = parsePortNames(file.text, path, number);
        for (const Text& problem : parsed.problems) add(lastProblems, problem);
        if (!parsed.name.empty()) {
            found = ConfiguredName{parsed.name, path};
            break;
        }
    }
    report(lastProblems);
    return found;
}

Text portsFileProblems()
{
    Text text;
    for (const Text& problem : lastProblems) text.append(text.empty() ? "" : ";").append(problem);
    return text;
}

}  // namespace port
