#include "PortsFile.h"

#include "Settings.h"
#include "Trace.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace port {
namespace {

// A '#' after a blank in the name (or where it starts, the blanks after
// '=' being no part of it) would be a comment to the eye, but names may
// hold one: such a line is refused rather than cut.
bool holdsComment(std::string_view name)
{
    if (name.starts_with('#')) return true;
    for (std::size_t at = name.find('#'); at != std::string_view::npos; at = name.find('#', at + 1))
        if (at > 0 && (name[at - 1] == ' ' || name[at - 1] == '\t')) return true;
    return false;
}

void add(PortsFileProblems& problems, const Text& problem)
{
    if (problems.try_push_back(problem)) return;
    problems[problems.size() - 1] = "and more lines of the ports files are ignored";
}

struct FileText {
    bool found = false;
    std::string_view text = {};
    Text problem = {};  // why it was not read, when it was not: "cannot be read: REASON"
};

// Into one buffer, a file at a time: the caller is done with the text of one
// file before it reads the next.
FileText readFile(const Text& path)
{
    static std::array<char, maxPortsFileSize + 1> buffer;
    const platform::PortsFileRead read = platform::readPortsFile(path, buffer);
    FileText file{read.found};
    if (!read.problem.empty())
        file.problem = read.problem;
    else if (read.size > maxPortsFileSize)
        file.problem = join("larger than ", maxPortsFileSize / 1024, " KiB: not read");
    else
        file.text = std::string_view(buffer.data(), read.size);
    return file;
}

// The port that a line is about, going by the name it begins with, whatever
// follows: "COM1 /dev/ttyUSB0" and "COM1:/dev/ttyUSB0" are COM1's.
std::optional<unsigned> portOfLine(std::string_view line)
{
    const auto end =
        std::find_if(line.begin(), line.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; });
    return parsePortName(head(line, static_cast<std::size_t>(end - line.begin())));
}

// Every problem once on stderr, however often the files are read.
void report(const PortsFileProblems& problems)
{
    static InplaceVector<Text, 4 * maxPortsFileProblems> reported;
    for (const Text& problem : problems) {
        if (std::find(reported.begin(), reported.end(), problem) != reported.end()) continue;
        (void)reported.try_push_back(problem);
        tellOnStderr(problem);
    }
}

PortsFileProblems lastProblems;
Text lastBrokenProblem;  // the one of lastProblems that the port's condition tells

}  // namespace

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The reader of a platform that defines none, the C library's: it waits on
// a FIFO and takes whatever it opens. Weak, so that a platform whose paths
// can lead to those (Linux) replaces it without the others (Windows, the
// core's own tests) having to define one.
[[gnu::weak]] platform::PortsFileRead platform::readPortsFile(const Text& path, std::span<char> buffer)
{
    PortsFileRead read;
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        if (errno != ENOENT) read.problem = join("cannot be read: ", std::strerror(errno));
        return read;
    }
    read.found = true;
    read.size = std::fread(buffer.data(), 1, buffer.size(), stream);
    if (std::ferror(stream)) read.problem = join("cannot be read: ", std::strerror(errno));
    std::fclose(stream);
    return read;
}

PortNames parsePortNames(std::string_view text, std::string_view file, unsigned number)
{
    static constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    PortNames parsed;
    std::array<unsigned, maxPortNumber + 1> namedOn{};  // the line that named each port, 0 for none yet
    unsigned lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view written = head(text, end);
        text = tail(text, end + 1);
        const std::string_view line = trimmed(written);
        if (line.empty() || line.front() == '#') continue;

        const auto refuse = [&](const Text& why) {
            add(parsed.problems, join(file, ':', lineNumber, ": ", why, ", line ignored: ", line));
            if (parsed.refusedLine == 0 && portOfLine(line) == number) {
                parsed.refusedLine = lineNumber;
                parsed.refusedWhy = why;
            }
        };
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
        // The device would be opened by the name up to the NUL, which is
        // not the name that the texts show.
        else if (name.find('\0') != std::string_view::npos)
            refuse("a NUL byte within the name");
        else if (namedOn[*named] != 0)
            refuse(join("COM", *named, " is named on line ", namedOn[*named], " already"));
        else {
            if (*named == number) parsed.name = name;
            namedOn[*named] = lineNumber;
        }
    }
    return parsed;
}

// The first file that is there decides, unless it says nothing of the port:
// one that was to name it and cannot is not passed over for the next.
std::optional<ConfiguredName> configuredName(unsigned number)
{
    lastProblems.clear();
    lastBrokenProblem.clear();
    std::optional<ConfiguredName> found;
    for (const Text& path : platform::portsFiles()) {
        const FileText file = readFile(path);
        const Text notRead = file.problem.empty() ? Text() : join(path, ": ", file.problem);
        if (!notRead.empty()) add(lastProblems, notRead);
        if (!file.found) continue;
        if (!notRead.empty()) {
            found = ConfiguredName{{}, path, file.problem};
            lastBrokenProblem = notRead;
            break;
        }
        const PortNames parsed = parsePortNames(file.text, path, number);
        for (const Text& problem : parsed.problems) add(lastProblems, problem);
        if (!parsed.name.empty()) {
            found = ConfiguredName{parsed.name, path};
            break;
        }
        if (parsed.refusedLine != 0) {
            found = ConfiguredName{{}, path, parsed.refusedWhy, parsed.refusedLine};
            const Text start = join(path, ':', parsed.refusedLine, ": ");
            for (const Text& problem : parsed.problems)
                if (std::string_view(problem).starts_with(start)) lastBrokenProblem = problem;
            break;
        }
    }
    report(lastProblems);
    return found;
}

Text portsFileProblems()
{
    Text text;
    for (const Text& problem : lastProblems)
        if (problem != lastBrokenProblem) text.append(text.empty() ? "" : ";").append(problem);
    return text;
}

}  // namespace port
