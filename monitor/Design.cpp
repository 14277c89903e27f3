#include "Design.h"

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

}  // namespace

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
