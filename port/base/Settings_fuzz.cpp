// libFuzzer target for the settings parser. Besides running clean under the
// sanitizers, whatever the parser accepts must be in range and must be the
// canonical text of what it gave, up to the case of letters: the parser is
// strict, so no other spelling may get through.
#include "Settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

// A system's rates, as a platform gives them.
constexpr unsigned rates[] = {110, 300, 1200, 9600, 115200, 4000000};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string canonical(const port::Settings& s)
{
    constexpr char letters[] = {'n', 'e', 'o', 'm', 's'};
    return "com" + std::to_string(s.number) + ',' + std::to_string(s.baud) + ',' + letters[static_cast<int>(s.parity)] +
           ',' + std::to_string(s.dataBits) + ',' + std::to_string(s.stopBits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto settings = port::parseSettings(text, rates);
    if (!settings) return 0;
    std::string folded(text);
    for (char& c : folded) c = lower(c);
    const bool inRange = settings->number >= 1 && settings->number <= port::maxPortNumber &&
                         std::find(std::begin(rates), std::end(rates), settings->baud) != std::end(rates) &&
                         settings->dataBits >= 5 && settings->dataBits <= 8 && settings->stopBits >= 1 &&
                         settings->stopBits <= 2;
    if (!inRange || folded != canonical(*settings)) std::abort();
    return 0;
}
