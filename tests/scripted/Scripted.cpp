// A Port library whose inputs follow a test, for tests that need a line to
// change, go unknown and come back on demand. It touches no device, and
// every call succeeds.
//
// PORT_CTS="0,1,2,1" gives CTS one state per read, then holds the last.
// PORT_LINES=FILE reads each input from FILE at each read instead: words
// such as "CTS=1 DSR=2", a line it does not name reading off. Each tick
// (its read of CTS) then appends one line to FILE.ticks, for a test that
// waits for ticks rather than for time. Inputs named by neither read off.
// STATUS gives PORT_STATUS's text.
#include <Port.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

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

// An input other than CTS: from the file, or off.
int16_t input(std::string_view line) { return linesFile() != nullptr ? fromFile(line) : int16_t{PORT_LINE_OFF}; }

std::vector<int16_t> script()
{
    std::vector<int16_t> states;
    const char* text = std::getenv("PORT_CTS");
    for (std::string_view rest = text != nullptr ? text : ""; !rest.empty();) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        if (item == "0" || item == "1" || item == "2") states.push_back(static_cast<int16_t>(item[0] - '0'));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return states;
}

}  // namespace

extern "C" {

PORT_EXPORT int16_t PORT_CALL OPENCOM(const char*) { return 1; }
PORT_EXPORT void PORT_CALL CLOSECOM(void) {}
PORT_EXPORT void PORT_CALL DTR(int16_t) {}
PORT_EXPORT void PORT_CALL RTS(int16_t) {}
PORT_EXPORT void PORT_CALL TXD(int16_t) {}

PORT_EXPORT int16_t PORT_CALL CTS(void)
{
    if (linesFile() != nullptr) {
        std::ofstream(std::string(linesFile()) + ".ticks", std::ios::app) << "tick\n";
        return fromFile("CTS");
    }
    static const std::vector<int16_t> states = script();
    static std::size_t next = 0;
    if (states.empty()) return PORT_LINE_OFF;
    const int16_t state = states.at(next);
    if (next + 1 < states.size()) ++next;
    return state;
}

PORT_EXPORT int16_t PORT_CALL DSR(void) { return input("DSR"); }
PORT_EXPORT int16_t PORT_CALL DCD(void) { return input("DCD"); }
PORT_EXPORT int16_t PORT_CALL RI(void) { return input("RI"); }

PORT_EXPORT int16_t PORT_CALL STATUS(char* text, int16_t size)
{
    const char* status = std::getenv("PORT_STATUS");
    if (text == nullptr || size < 1) return 0;
    const std::size_t length = status != nullptr ? std::min(std::strlen(status), std::size_t(size - 1)) : 0;
    std::memcpy(text, status != nullptr ? status : "", length);
    text[length] = '\0';
    return static_cast<int16_t>(length);
}

}  // extern "C"
