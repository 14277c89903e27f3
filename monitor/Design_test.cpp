// When the window keeps its designed greys and when it takes the theme's
// colours, by the contrast of the theme's text on those greys.
#include "Design.h"

#include <gtest/gtest.h>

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
