#include "Design.h"

#include <algorithm>
#include <cmath>

namespace monitor::design {

namespace {

// A channel's share of the light, undoing the sRGB curve.
double linear(std::uint8_t channel)
{
    const double value = channel / 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(Rgb colour)
{
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

// Appends as much of `part` as fits after `used` bytes, leaving room for
// the zero and never splitting a character; the new length.
std::size_t append(std::span<char> text, std::size_t used, std::string_view part)
{
    std::size_t length = std::min(part.size(), text.size() - 1 - used);
    if (length < part.size())
        while (length > 0 && (static_cast<unsigned char>(part[length]) & 0xC0U) == 0x80U) --length;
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
