#include "Settings.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace port {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Takes the text up to the next comma (or the end) off the front of `rest`.
// Built from pointer and length, not with substr(): substr() may throw, and
// the Windows libraries are built with nothing that throws.
std::string_view nextField(std::string_view& rest)
{
    const auto comma = std::find(rest.begin(), rest.end(), ',');
    const auto length = static_cast<std::size_t>(comma - rest.begin());
    const std::string_view field(rest.data(), length);
    rest =
        comma == rest.end() ? std::string_view{} : std::string_view(rest.data() + length + 1, rest.size() - length - 1);
    return field;
}

// A decimal number of at most `limit`, with no sign, no leading zero and
// nothing else in the field.
std::optional<unsigned> number(std::string_view field, unsigned limit)
{
    if (field.empty() || field.front() < '0' || field.front() > '9' || (field.size() > 1 && field.front() == '0'))
        return std::nullopt;
    unsigned value = 0;
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, value);
    if (error != std::errc{} || stop != end || value > limit) return std::nullopt;
    return value;
}

std::optional<Parity> parity(std::string_view field)
{
    if (field.size() != 1) return std::nullopt;
    switch (upper(field.front())) {
    case 'N': return Parity::None;
    case 'E': return Parity::Even;
    case 'O': return Parity::Odd;
    case 'M': return Parity::Mark;
    case 'S': return Parity::Space;
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<unsigned> parsePortName(std::string_view name)
{
    if (name.size() < 4 || upper(name[0]) != 'C' || upper(name[1]) != 'O' || upper(name[2]) != 'M') return std::nullopt;
    const auto portNumber = number(std::string_view(name.data() + 3, name.size() - 3), maxPortNumber);
    if (!portNumber || *portNumber == 0) return std::nullopt;
    return portNumber;
}

// The trace says which text it was; the condition says it in its own words.
Result<Settings> parseSettings(std::string_view text, std::span<const unsigned> baudRates)
{
    const Error malformed{0, "not of the form COMn,baud,parity,data,stop"};
    if (std::count(text.begin(), text.end(), ',') != 4) return malformed;
    std::string_view rest = text;
    const auto portNumber = parsePortName(nextField(rest));
    const auto baud = number(nextField(rest), std::numeric_limits<unsigned>::max());
    const auto parityLetter = parity(nextField(rest));
    const auto dataBits = number(nextField(rest), 8);
    const auto stopBits = number(nextField(rest), 2);
    if (!portNumber || !baud || std::find(baudRates.begin(), baudRates.end(), *baud) == baudRates.end() ||
        !parityLetter || !dataBits || *dataBits < 5 || !stopBits || *stopBits < 1)
        return malformed;
    return Settings{*portNumber, *baud, *parityLetter, *dataBits, *stopBits};
}

}  // namespace port
