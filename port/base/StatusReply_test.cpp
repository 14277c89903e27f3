// STATUS's copy into the caller's buffer: cut where the buffer ends, never
// inside a UTF-8 character, always NUL-terminated.
#include "StatusReply.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// é starts at byte 14 of the 23, so size 24 takes the whole text and size 23 loses only the x.
// Size 17 leaves 16 bytes before the NUL, just enough for é; sizes 18 and 19 add nothing, and size
// 20 lets € in.
TEST(WriteStatus, CutsAtACharacterBoundaryAndTerminates)
{
    const std::string text = "COM1 (/dev/caf\xc3\xa9\xe2\x82\xac): x";  // é is 2 bytes, € is 3
    const std::size_t e = text.find('\xc3');
    const struct {
        int size;
        std::string expected;
    } cases[] = {
        {static_cast<int>(text.size()) + 1, text},
        {static_cast<int>(text.size()), text.substr(0, text.size() - 1)},
        {static_cast<int>(e) + 1, text.substr(0, e)},
        {static_cast<int>(e) + 2, text.substr(0, e)},      // half of é
        {static_cast<int>(e) + 3, text.substr(0, e + 2)},  // é whole
        {static_cast<int>(e) + 4, text.substr(0, e + 2)},  // a third of €
        {static_cast<int>(e) + 5, text.substr(0, e + 2)},  // two thirds of €
        {static_cast<int>(e) + 6, text.substr(0, e + 5)},
        {1, ""},
    };
    for (const auto& c : cases) {
        // Four guard bytes beyond the size told to the call, so that a write just past it lands
        // inside the string and shows as a changed #.
        std::string buffer(static_cast<std::size_t>(c.size) + 4, '#');
        const auto written = port::writeStatus({text}, buffer.data(), static_cast<std::int16_t>(c.size));
        EXPECT_EQ(written, static_cast<std::int16_t>(c.expected.size())) << c.size;
        EXPECT_EQ(std::string(buffer.c_str()), c.expected) << c.size;
        EXPECT_EQ(buffer[static_cast<std::size_t>(c.size)], '#') << "written past size " << c.size;
    }
    char untouched = '#';
    EXPECT_EQ(port::writeStatus({text}, &untouched, 0), 0);
    EXPECT_EQ(port::writeStatus({text}, &untouched, -5), 0);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(port::writeStatus({text}, nullptr, 10), 0);
}

TEST(WriteStatus, JoinsItsPartsAndCutsInTheOneThatDoesNotFit)
{
    std::string buffer(64, '#');
    // Room is 63: the first two parts take 30 and 6 bytes, which leaves 27 for the last.
    EXPECT_EQ(port::writeStatus({port::badSettingsBefore, "\"COM1\"", port::badSettingsAfter}, buffer.data(), 64), 63);
    EXPECT_EQ(std::string(buffer.c_str()),
              "No port is open: the settings \"COM1\" are not of the form COMn,b");
    // Room is 6: ab and caf take 5, and é needs two bytes where one is left. The empty part counts
    // as taken whole, so it does not end the loop.
    EXPECT_EQ(port::writeStatus({"ab", "", "caf\xc3\xa9"}, buffer.data(), 7), 5);
    EXPECT_EQ(std::string(buffer.c_str()), "abcaf");
}

}  // namespace
