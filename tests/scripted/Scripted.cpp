// A Port library whose input lines and condition follow a test, for tests
// that need a line to change, go unknown and come back on demand, and the
// port's condition to change. Every call succeeds. It touches no device.
//
// PORT_CTS="0,1,2,1" gives CTS one state per read, then holds the last, and
// so do PORT_DSR, PORT_DCD and PORT_RI (a line without a script reads off).
// PORT_LINES=FILE reads each input from FILE at each read instead: words
// such as "CTS=1 DSR=2", a line it does not name reading off. Each tick
// (its read of CTS) then appends one line to FILE.ticks, for a test that
// waits for ticks rather than for time; and STATUS gives the first line of
// FILE.status, when there is one.
// PORT_STATUS gives one text per line, one per STATUS call (the programs
// ask at load and at each tick), then holds the last.
// Built also without STATUS (tests/CMakeLists.txt), as a library that tells
// no condition.
#include <Port.h>

#include "StatusReply.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> conditions()
{
    std::vector<std::string> texts;
    const char* text = std::getenv("PORT_STATUS");
    if (text == nullptr) return texts;
    for (std::string_view rest = text;;) {
        const auto newline = rest.find('\n');
        texts.emplace_back(rest.substr(0, newline));
        if (newline == std::string_view::npos) return texts;
        rest = rest.substr(newline + 1);
    }
}

std::vector<int16_t> script(const char* variable)
{
    std::vector<int16_t> states;
    const char* text = std::getenv(variable);
    for (std::string_view rest = text != nullptr ? text : ""; !rest.empty();) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        if (item == "0" || item == "1" || item == "2") states.push_back(static_cast<int16_t>(item[0] - '0'));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return states;
}

const char* linesFile() { return std::getenv("PORT_LINES"); }

int16_t fromFile(std::string_view line)
{
    std::ifstream file(linesFile());
    for (std::string word; file >> word;)
        if (word.size() == line.size() + 2 && word.starts_with(line) && word[line.size()] == '=' &&
            word.back() >= '0' && word.back() <= '2')
            return static_cast<int16_t>(word.back() - '0');
    return PORT_LINE_OFF;
}

// An input line that gives its script's states one per read, then holds the
// last; or what the lines file says.
struct Input {
    std::string_view line;
    std::vector<int16_t> states;
    std::size_t next = 0;

    int16_t read()
    {
        if (linesFile() != nullptr) return fromFile(line);
        if (states.empty()) return PORT_LINE_OFF;
        const int16_t state = states.at(next);
        if (next + 1 < states.size()) ++next;
        return state;
    }
};

}  // namespace

extern "C" {

PORT_EXPORT int16_t PORT_CALL OPENCOM(const char*) { return 1; }
PORT_EXPORT void PORT_CALL CLOSECOM(void) {}
PORT_EXPORT void PORT_CALL DTR(int16_t) {}
PORT_EXPORT void PORT_CALL RTS(int16_t) {}
PORT_EXPORT void PORT_CALL TXD(int16_t) {}

PORT_EXPORT int16_t PORT_CALL CTS(void)
{
    if (linesFile() != nullptr) std::ofstream(std::string(linesFile()) + ".ticks", std::ios::app) << "tick\n";
    static Input input{"CTS", script("PORT_CTS")};
    return input.read();
}
PORT_EXPORT int16_t PORT_CALL DSR(void)
{
    static Input input{"DSR", script("PORT_DSR")};
    return input.read();
}
PORT_EXPORT int16_t PORT_CALL DCD(void)
{
    static Input input{"DCD", script("PORT_DCD")};
    return input.read();
}
PORT_EXPORT int16_t PORT_CALL RI(void)
{
    static Input input{"RI", script("PORT_RI")};
    return input.read();
}

PORT_EXPORT int16_t PORT_CALL STATUS(char* text, int16_t size)
{
    static const std::vector<std::string> texts = conditions();
    static std::size_t next = 0;
    std::string condition = texts.empty() ? std::string() : texts.at(next);
    if (next + 1 < texts.size()) ++next;
    if (linesFile() != nullptr) {
        if (std::ifstream file(std::string(linesFile()) + ".status"); file) std::getline(file, condition);
    }
    return port::writeStatus({condition}, text, size);
}

}  // extern "C"
