#include "PortsFile.h"

#include "Settings.h"
#include "Trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace port {
namespace {

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A '#' after a blank in the name would be a comment to the eye, but names
// may hold one: such a line is refused rather than cut.
bool holdsComment(std::string_view name)
{
    for (std::size_t at = name.find('#'); at != std::string_view::npos; at = name.find('#', at + 1))
        if (at > 0 && (name[at - 1] == ' ' || name[at - 1] == '\t')) return true;
    return false;
}

struct FileText {
    bool found = false;
    std::string text;
    std::string problem;
};

FileText readFile(const std::string& path)
{
    FileText file;
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        if (errno != ENOENT) file.problem = path + ": cannot be read: " + std::strerror(errno);
        return file;
    }
    file.found = true;
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0 && file.text.size() <= maxPortsFileSize)
        file.text.append(buffer, count);
    if (std::ferror(stream))
        file.problem = path + ": cannot be read: " + std::strerror(errno);
    else if (file.text.size() > maxPortsFileSize)
        file.problem = path + ": larger than " + std::to_string(maxPortsFileSize / 1024) + " KiB: not read";
    std::fclose(stream);
    if (!file.problem.empty()) file.text.clear();
    return file;
}

// Every problem once on stderr, however often the files are read.
void report(const std::vector<std::string>& problems)
{
    static std::vector<std::string> reported;
    for (const std::string& problem : problems) {
        if (std::find(reported.begin(), reported.end(), problem) != reported.end()) continue;
        reported.push_back(problem);
        const std::string line = "Port: " + escapeControls(problem) + '\n';
        std::fputs(line.c_str(), stderr);
    }
    std::fflush(stderr);
}

std::vector<std::string>& lastProblems()
{
    static std::vector<std::string> problems;
    return problems;
}

}  // namespace

PortNames parsePortNames(std::string_view text, std::string_view file)
{
    static constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    PortNames parsed;
    std::map<unsigned, unsigned> namedOn;
    unsigned lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view written = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::string_view line = trimmed(written);
        if (line.empty() || line.front() == '#') continue;

        const auto refuse = [&](std::string_view why) {
            parsed.problems.push_back(std::string(file) + ':' + std::to_string(lineNumber) + ": " + std::string(why) +
                                      ", line ignored: " + std::string(line));
        };
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            refuse("not of the form COMn=NAME");
            continue;
        }
        const auto number = parsePortName(trimmed(line.substr(0, equals)));
        const std::string_view name = trimmed(line.substr(equals + 1));
        if (!number)
            refuse("not a port name (COM1 to COM" + std::to_string(maxPortNumber) + ") before '='");
        else if (name.empty())
            refuse("no name after '='");
        else if (holdsComment(name))
            refuse("a comment goes on a line of its own");
        else if (const auto first = namedOn.find(*number); first != namedOn.end())
            refuse("COM" + std::to_string(*number) + " is named on line " + std::to_string(first->second) + " already");
        else {
            parsed.names.emplace(*number, name);
            namedOn.emplace(*number, lineNumber);
        }
    }
    return parsed;
}

std::optional<ConfiguredName> configuredName(unsigned number)
{
    std::vector<std::string>& problems = lastProblems();
    problems.clear();
    std::optional<ConfiguredName> found;
    for (const std::string& path : platform::portsFiles()) {
        const FileText file = readFile(path);
        if (!file.problem.empty()) problems.push_back(file.problem);
        if (!file.found) continue;
        PortNames parsed = parsePortNames(file.text, path);
        problems.insert(problems.end(), parsed.problems.begin(), parsed.problems.end());
        if (const auto name = parsed.names.find(number); name != parsed.names.end()) {
            found = ConfiguredName{std::move(name->second), path};
            break;
        }
    }
    report(problems);
    return found;
}

std::string portsFileProblems()
{
    std::string text;
    for (const std::string& problem : lastProblems()) text.append(text.empty() ? "" : "\n").append(problem);
    return text;
}

}  // namespace port
