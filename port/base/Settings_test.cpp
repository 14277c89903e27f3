/*
 * Runs the settings parser on tables of texts, each paired with the settings it must give or with
 * nothing where it must refuse. One parameterized test body serves all the tables, and each table
 * is instantiated under the name of the rule it tries. Two plain tests then vary what the tables
 * hold fixed, the list of rates: one passes lists of its own, the other feeds the platform's list
 * back to the parser.
 */
#include "Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace {

using port::Parity;
using port::Settings;

struct Case {
    // A std::string, so that a text may hold a NUL byte and still reach the parser whole.
    std::string text;
    std::optional<Settings> expected;
};

// Test names stay printable ASCII, and short.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << '"';
    // Cuts the 5000-byte cases to their first 40 bytes, counted before any escaping.
    for (const char ch : c.text.substr(0, 40)) {
        const auto byte = static_cast<unsigned char>(ch);
        // Starts above the space (0x20), which therefore prints as \x20 and stays visible in the
        // cases about spaces.
        if (byte >= 0x21 && byte < 0x7f) {
            *out << ch;
        } else {
            constexpr char hex[] = "0123456789abcdef";
            *out << "\\x" << hex[byte >> 4] << hex[byte & 15];
        }
    }
    *out << '"';
}

class ParseSettings : public testing::TestWithParam<Case> {};

// The rates of a system, as a platform gives them: the cases below name the
// lowest and highest rates, a few between, and rates not among them.
constexpr unsigned rates[] = {110, 1200, 9600, 115200, 4000000};

TEST_P(ParseSettings, GivesTheFieldsOrNothing)
{
    const auto parsed = port::parseSettings(GetParam().text, rates);
    // Turned into an optional so that one comparison covers both outcomes; the words of a refusal
    // are not compared.
    EXPECT_EQ(parsed ? std::optional(*parsed) : std::nullopt, GetParam().expected);
}

// Too large for an unsigned, so std::from_chars reports out of range and the field is refused.
const std::string longDigits(5000, '1');

INSTANTIATE_TEST_SUITE_P(Valid, ParseSettings, testing::Values(
    Case{"COM1,1200,N,8,1", Settings{1, 1200, Parity::None, 8, 1}},
    Case{"com2,9600,e,7,2", Settings{2, 9600, Parity::Even, 7, 2}},
    Case{"CoM3,110,o,5,1", Settings{3, 110, Parity::Odd, 5, 1}},
    Case{"COM256,4000000,M,6,1", Settings{256, 4000000, Parity::Mark, 6, 1}},
    Case{"cOM10,115200,s,8,2", Settings{10, 115200, Parity::Space, 8, 2}}));

// The text of four commas alone and the one with no baud rate get past the comma count; they fail
// on their empty fields.
INSTANTIATE_TEST_SUITE_P(FieldCount, ParseSettings, testing::Values(
    Case{"", std::nullopt},
    Case{"COM1", std::nullopt},
    Case{"COM1,1200,N,8", std::nullopt},
    Case{"COM1,1200,N,8,1,", std::nullopt},
    Case{"COM1,1200,N,8,1,1", std::nullopt},
    Case{",,,,", std::nullopt},
    Case{"COM1,,N,8,1", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(Name, ParseSettings, testing::Values(
    Case{"COM,1200,N,8,1", std::nullopt},
    Case{"COM0,1200,N,8,1", std::nullopt},
    Case{"COM01,1200,N,8,1", std::nullopt},
    Case{"COM257,1200,N,8,1", std::nullopt},
    Case{"COM-1,1200,N,8,1", std::nullopt},
    Case{"COMx,1200,N,8,1", std::nullopt},
    Case{"LPT1,1200,N,8,1", std::nullopt},
    Case{"CO1,1200,N,8,1", std::nullopt}));

// 9 data bits fail the limit given to number(), 4 only the later check for at least 5. In 1.5 the
// conversion stops at the point, short of the field's end.
INSTANTIATE_TEST_SUITE_P(Ranges, ParseSettings, testing::Values(
    Case{"COM1,0,N,8,1", std::nullopt},
    Case{"COM1,1201,N,8,1", std::nullopt},
    Case{"COM1,01200,N,8,1", std::nullopt},
    Case{"COM1,+1200,N,8,1", std::nullopt},
    Case{"COM1,4294968496,N,8,1", std::nullopt},  // 2^32 + 1200
    Case{"COM1,99999999999999999999,N,8,1", std::nullopt},
    Case{"COM1,4000001,N,8,1", std::nullopt},
    Case{"COM1,1200,N,4,1", std::nullopt},
    Case{"COM1,1200,N,9,1", std::nullopt},
    Case{"COM1,1200,N,08,1", std::nullopt},
    Case{"COM1,1200,N,8,0", std::nullopt},
    Case{"COM1,1200,N,8,3", std::nullopt},
    Case{"COM1,1200,N,8,1.5", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(Parity, ParseSettings, testing::Values(
    Case{"COM1,1200,,8,1", std::nullopt},
    Case{"COM1,1200,X,8,1", std::nullopt},
    Case{"COM1,1200,NN,8,1", std::nullopt},
    Case{"COM1,1200,None,8,1", std::nullopt},
    Case{"COM1,1200,0,8,1", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(Spaces, ParseSettings, testing::Values(
    Case{" COM1,1200,N,8,1", std::nullopt},
    Case{"COM1 ,1200,N,8,1", std::nullopt},
    Case{"COM 1,1200,N,8,1", std::nullopt},
    Case{"COM1, 1200,N,8,1", std::nullopt},
    Case{"COM1,1200, N,8,1", std::nullopt},
    Case{"COM1,1200,N,8,1 ", std::nullopt},
    Case{"COM1,1200,N,8,\t1", std::nullopt},
    Case{"COM1,1200,N,8,1\n", std::nullopt}));

// The length 16 keeps the NUL in the last text: its four commas pass the count, and the name is
// refused because the conversion stops at the NUL.
INSTANTIATE_TEST_SUITE_P(LongAndForeign, ParseSettings, testing::Values(
    Case{"COM" + longDigits + ",1200,N,8,1", std::nullopt},
    Case{"COM1,1200,N,8," + longDigits, std::nullopt},
    Case{"COM1,1200,N,8,1" + std::string(5000, ','), std::nullopt},
    Case{"COM1,1200,\xc3\x91,8,1", std::nullopt},           // UTF-8 N with tilde
    Case{"C\xc3\x96M1,1200,N,8,1", std::nullopt},          // UTF-8 O with diaeresis
    Case{"COM\xef\xbc\x91,1200,N,8,1", std::nullopt},      // fullwidth digit one
    Case{"COM1,1200,\xd1,8,1", std::nullopt},              // a Latin-1 byte
    Case{std::string("COM1\0,1200,N,8,1", 16), std::nullopt}));

TEST(ParseSettings, TakesTheRatesItIsGiven)
{
    // The tables above refuse 1201 and accept 1200; this list reverses both.
    const unsigned odd[] = {1201};
    const auto parsed = port::parseSettings("COM1,1201,N,8,1", odd);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (Settings{1, 1201, Parity::None, 8, 1}));
    EXPECT_FALSE(port::parseSettings("COM1,1200,N,8,1", odd));
    EXPECT_FALSE(port::parseSettings("COM1,1200,N,8,1", {}));
}

TEST(PlatformBaudRates, AreAscendingAndAllAccepted)
{
    const auto rates = port::platform::baudRates();
    // front() and back() of an empty span are undefined, so the test must stop here.
    ASSERT_FALSE(rates.empty());
    EXPECT_EQ(rates.front(), 110u);
    EXPECT_EQ(rates.back(), 4000000u);
    EXPECT_TRUE(std::is_sorted(rates.begin(), rates.end()));
    for (const unsigned baud : rates)
        EXPECT_TRUE(port::parseSettings("COM1," + std::to_string(baud) + ",N,8,1", rates)) << baud;
    for (const unsigned baud : {0u, 1201u, 4000001u})
        EXPECT_FALSE(port::parseSettings("COM1," + std::to_string(baud) + ",N,8,1", rates)) << baud;
}

}  // namespace
