// When the window keeps its designed greys and when it takes the theme's
// colours, by the contrast of the theme's text on those greys.
#include "Design.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <string_view>

namespace {

using monitor::design::contrast;
using monitor::design::designedColoursSuit;
using monitor::design::Rgb;

TEST(Contrast, MatchesTheWcagFormula)
{
    EXPECT_NEAR(contrast({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
    EXPECT_NEAR(contrast({255, 255, 255}, {0, 0, 0}), 21.0, 1e-9);
    EXPECT_NEAR(contrast({118, 118, 118}, {255, 255, 255}), 4.54, 0.01);
    EXPECT_NEAR(contrast({192, 192, 192}, {192, 192, 192}), 1.0, 1e-9);
    // The fault of the design's greys under a dark theme's light text.
    EXPECT_NEAR(contrast({255, 255, 255}, {192, 192, 192}), 1.82, 0.01);
}

// The sRGB curve as the standard writes it, for every grey against black.
TEST(Contrast, FollowsTheSrgbCurveAtEveryChannelValue)
{
    for (int channel = 0; channel < 256; ++channel) {
        const double value = channel / 255.0;
        const double share = value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        const auto grey = static_cast<std::uint8_t>(channel);
        EXPECT_NEAR(contrast({grey, grey, grey}, {0, 0, 0}), (share + 0.05) / 0.05, 1e-12) << channel;
    }
}

TEST(DesignedColours, SuitDarkTextOnlyWhenItReadsOnBothGreys)
{
    const struct {
        Rgb text;
        bool suits;
    } cases[] = {
        {{0, 0, 0}, true},         // the system's usual window text
        {{64, 64, 64}, true},      // dark grey: 5.7:1 on 192
        {{90, 90, 90}, false},     // 3.8:1 on 192, though 5.2:1 on 224
        {{238, 238, 236}, false},  // Adwaita dark
        {{255, 255, 255}, false},  // Windows high contrast black
        {{255, 255, 0}, false},    // yellow on black
    };
    for (const auto& c : cases)
        EXPECT_EQ(designedColoursSuit(c.text), c.suits) << int(c.text.red) << "," << int(c.text.green) << ","
                                                          << int(c.text.blue);
}

}  // namespace

namespace {

using monitor::CheckState;
using monitor::Line;
namespace design = monitor::design;

TEST(Description, AnUnknownInputLineIsDescribedWithThePortsCondition)
{
    const std::string_view condition = "COM1 (/dev/ttyUSB0): cannot open: permission denied";
    const std::string shows = "Shows the CTS line, refreshed every second. Grayed while the line is unknown.";
    const std::string drives = "Checked turns the RTS line on, unchecked turns it off.";
    const struct {
        Line line;
        CheckState state;
        std::string_view condition;
        std::string described;
    } cases[] = {
        {Line::Cts, CheckState::Grayed, condition, shows + " " + std::string(condition)},
        {Line::Cts, CheckState::Checked, condition, shows},
        {Line::Cts, CheckState::Unchecked, condition, shows},
        {Line::Cts, CheckState::Grayed, "", shows},  // a library that tells none
        {Line::Rts, CheckState::Grayed, condition, drives},  // an output never is unknown
    };
    for (const auto& c : cases) {
        std::array<char, 512> text{};
        EXPECT_EQ(design::describedAs(design::boxOf(c.line), c.state, c.condition, text), c.described)
            << monitor::lineName(c.line) << " " << static_cast<int>(c.state);
    }
}

// The words come from Timer1's interval; for the designed one, a screen
// reader's user hears them as they always were.
TEST(Description, EachInputBoxTellsItsLineAndHowOftenItIsRefreshed)
{
    EXPECT_EQ(design::refreshedEvery(std::chrono::seconds{1}), "every second");
    for (const Line line : {Line::Dcd, Line::Dsr, Line::Cts, Line::Ri})
        EXPECT_EQ(design::boxOf(line).description, "Shows the " + std::string(monitor::lineName(line)) +
                                                       " line, refreshed every second. Grayed while the line is unknown.")
            << monitor::lineName(line);
}

TEST(Description, IsCutToItsRoomAtACharacter)
{
    // 76 bytes of description and ". ", then a two-byte character (U+00E9)
    // that would end past the room for 79 bytes and the zero.
    std::array<char, 80> text{};
    const std::string_view described =
        design::describedAs(design::boxOf(Line::Cts), CheckState::Grayed, "\xC3\xA9\xC3\xA9", text);
    EXPECT_EQ(described.size(), 78U);
    EXPECT_EQ(described.substr(76), ". ");
    EXPECT_EQ(text[78], '\0');
}

}  // namespace

namespace {

// Every place in the design is a multiple of 15 twips, one pixel at 96 dots
// per inch; at other DPIs the nearest pixel, half a pixel up.
TEST(Pixels, AreTheNearestForTheDotsPerInch)
{
    const struct {
        int twips, dpi, pixels;
    } cases[] = {
        {4710, 96, 314}, {3030, 96, 202}, {735, 96, 49}, {0, 96, 0},
        {7, 96, 0},  // under half a pixel
        {8, 96, 1},
        {4710, 120, 393}, {3030, 120, 253},  // half a pixel, up
        {4710, 144, 471}, {735, 192, 98},
    };
    for (const auto& c : cases) EXPECT_EQ(design::pixels(c.twips, c.dpi), c.pixels) << c.twips << " at " << c.dpi;
}

}  // namespace
