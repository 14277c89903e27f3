#include "Design.h"

#include "Utf8.h"

#include <algorithm>
#include <array>

namespace monitor::design {

namespace {

// x to the power 2.4, as x² times the fifth root of x², the root by
// Newton's method from above: exact to the last bits for x in (0, 1].
constexpr double toThePower2point4(double x)
{
    const double square = x * x;
    double root = 1;
    for (int step = 0; step < 64; ++step) {
        const double fourth = root * root * root * root;
        root = (4 * root + square / fourth) / 5;
    }
    return square * root;
}

// Each channel value's share of the light, undoing the sRGB curve. Made
// when the program is built: at start, std::pow would be the program's one
// use of libm's tables, a quarter of a MiB of memory touched for it.
constexpr std::array<double, 256> linearChannel = [] {
    std::array<double, 256> shares{};
    for (std::size_t channel = 0; channel < shares.size(); ++channel) {
        const double value = static_cast<double>(channel) / 255.0;
        shares[channel] = value <= 0.04045 ? value / 12.92 : toThePower2point4((value + 0.055) / 1.055);
    }
    return shares;
}();

double linear(std::uint8_t channel) { return linearChannel[channel]; }

double luminance(Rgb colour)
{
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

// Appends as much of `part` as fits after `used` bytes, leaving room for
// the zero and never splitting a character; the new length.
std::size_t append(std::span<char> text, std::size_t used, std::string_view part)
{
    const std::size_t length = text::wholeCharacters(part, text.size() - 1 - used);
    part.copy(text.data() + used, length);
    return used + length;
}

}  // namespace

std::string_view describedAs(const Control& control, CheckState state, std::string_view condition, std::span<char> text)
{
    if (text.empty()) return {};
    std::size_t used = append(text, 0, control.description);
    if (control.kind == Kind::InputBox && state == CheckState::Grayed && !condition.empty()) {
        used = append(text, used, control.description.ends_with('.') ? " " : ". ");
        used = append(text, used, condition);
    }
    text[used] = '\0';
    return {text.data(), used};
}

double contrast(Rgb first, Rgb second)
{
    const double a = luminance(first), b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool designedColoursSuit(Rgb text)
{
    return contrast(text, formColour) >= readableContrast && contrast(text, inputBoxColour) >= readableContrast;
}

}  // namespace monitor::design
