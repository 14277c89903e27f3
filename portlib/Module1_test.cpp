/*
 * Checks the binding against a fake library and a loader that counts loads and lookups, then the
 * conversion of settings text and the joining and cutting of error text. A call on the binding
 * passes through the loader at its first use and ends in a list of calls kept by the fake library,
 * so tests compare that list, the loader's counts and the error kept in the binding. The fake
 * library's state is shared between tests and must be reset before each, while loader and binding
 * are made anew. Since a binding keeps its first error for good, a test that provokes one for
 * several entry points needs a new binding for each.
 */
#include "Module1.h"

#include "FakePort.h"
#include "SystemText.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using portlib::Module1;

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override { fakeport::reset(); }

    fakeport::FakeLoader loader;
    // Holds a reference to the loader, so it is declared after it: built later, destroyed first.
    Module1 port{loader};
};

struct EntryPoint {
    const char* name;
    std::function<void(Module1&)> call;
};

// STATUS is left out on purpose: a library without it causes no error, so the loops below that
// expect one for each missing entry would fail on it.
const std::vector<EntryPoint> entryPoints{
    {"OPENCOM", [](Module1& p) { p.OPENCOM(L"COM1,1200,N,8,1"); }},
    {"CLOSECOM", [](Module1& p) { p.CLOSECOM(); }},
    {"DTR", [](Module1& p) { p.DTR(1); }},
    {"RTS", [](Module1& p) { p.RTS(1); }},
    {"TXD", [](Module1& p) { p.TXD(1); }},
    {"CTS", [](Module1& p) { p.CTS(); }},
    {"DSR", [](Module1& p) { p.DSR(); }},
    {"DCD", [](Module1& p) { p.DCD(); }},
    {"RI", [](Module1& p) { p.RI(); }},
};

TEST_F(BindingTest, LoadsOnceAndLooksEachEntryPointUpOnceAtItsFirstCall)
{
    EXPECT_EQ(loader.loads, 0);
    // Three rounds over nine entry points make 27 calls, yet one load and nine lookups: the later
    // rounds must use the cached addresses.
    for (int round = 0; round < 3; ++round)
        for (const EntryPoint& entry : entryPoints) entry.call(port);

    EXPECT_EQ(loader.loads, 1);
    ASSERT_EQ(loader.lookups.size(), entryPoints.size());
    for (const EntryPoint& entry : entryPoints) EXPECT_EQ(loader.lookups[entry.name], 1) << entry.name;
    EXPECT_EQ(fakeport::library().calls.size(), 3 * entryPoints.size());
}

TEST_F(BindingTest, EntryPointsNeverCalledAreNeverLookedUp)
{
    // Failed lookups are counted too, so an early lookup of one of these would show up in the
    // count as well as in an error.
    loader.missing = {"OPENCOM", "CLOSECOM", "DTR", "RTS", "TXD", "DSR", "DCD", "RI"};
    port.CTS();
    EXPECT_EQ(loader.lookups.size(), 1U);
    EXPECT_EQ(loader.lookups["CTS"], 1);
}

TEST_F(BindingTest, PassesArgumentsAndResultsThrough)
{
    // Read in the order CTS, DSR, DCD, RI. The 2 and the -32768 show that a result is neither
    // reduced to 0 or 1 nor loses its sign.
    fakeport::library().inputs = {1, 0, 2, -32768};
    fakeport::library().opencomResult = 0;
    EXPECT_EQ(port.OPENCOM(L"COM2,1200,N,8,1"), 0);
    port.RTS(-1);
    EXPECT_EQ(port.CTS(), 1);
    EXPECT_EQ(port.DSR(), 0);
    EXPECT_EQ(port.DCD(), 2);
    EXPECT_EQ(port.RI(), -32768);
    const std::vector<std::string> expected{"OPENCOM COM2,1200,N,8,1", "RTS -1", "CTS", "DSR", "DCD",
                                            "RI"};
    EXPECT_EQ(fakeport::library().calls, expected);
}

TEST_F(BindingTest, MissingLibraryGivesAnErrorNamingItAndIsNotLoadedAgain)
{
    // A new binding for each entry point lets each one be the call that triggers the load.
    for (const EntryPoint& entry : entryPoints) {
        fakeport::FakeLoader failing;
        failing.loadFails = true;
        Module1 binding(failing);
        entry.call(binding);
        EXPECT_FALSE(binding.reached()) << entry.name << " reached a library that failed to load";
        const std::string message(binding.reached().error().view());
        EXPECT_NE(message.find("Port library (libFakePort.so)"), std::string::npos) << message;
        EXPECT_NE(message.find("cannot open shared object file"), std::string::npos) << message;

        // From here a load would succeed, so a count that stays at 1 shows that the binding does
        // not ask again, rather than that it asks and fails.
        failing.loadFails = false;
        for (const EntryPoint& other : entryPoints) other.call(binding);
        EXPECT_EQ(failing.loads, 1) << entry.name;
        EXPECT_EQ(binding.reached().error().view(), message) << entry.name;
    }
    EXPECT_TRUE(fakeport::library().calls.empty());
}

TEST_F(BindingTest, MissingEntryPointGivesAnErrorNamingItAndIsKept)
{
    for (const EntryPoint& entry : entryPoints) {
        // SetUp runs once per test, not per round, so the recorded calls are cleared here.
        fakeport::reset();
        fakeport::FakeLoader lacking;
        lacking.missing = {entry.name};
        Module1 binding(lacking);
        entry.call(binding);
        EXPECT_FALSE(binding.reached()) << entry.name << " was called though the library lacks it";
        const std::string message(binding.reached().error().view());
        // The space after the name makes it match whole, not as the beginning of a longer one.
        EXPECT_NE(message.find(std::string("entry point ") + entry.name + " "), std::string::npos) << message;
        EXPECT_NE(message.find("libFakePort.so"), std::string::npos) << message;
        EXPECT_NE(message.find("undefined symbol"), std::string::npos) << message;
        EXPECT_TRUE(fakeport::library().calls.empty()) << entry.name;

        // The first error is kept: no later call reaches the library or
        // looks anything up, and each gives 0.
        lacking.missing.clear();
        // With the inputs at 1, a 0 from CTS below can only come from the binding itself.
        fakeport::library().inputs = {1, 1, 1, 1};
        for (const EntryPoint& other : entryPoints) other.call(binding);
        EXPECT_EQ(binding.CTS(), 0) << entry.name;
        EXPECT_EQ(binding.OPENCOM(L"COM1,1200,N,8,1"), 0) << entry.name;
        EXPECT_EQ(binding.reached().error().view(), message) << entry.name;
        EXPECT_TRUE(fakeport::library().calls.empty()) << entry.name;
        EXPECT_EQ(lacking.lookups[entry.name], 1) << entry.name;
    }
}

// STATUS is optional: a library without it is bound all the same, tells no
// condition, and is not asked again at every call.
TEST_F(BindingTest, ALibraryWithoutStatusGivesNoTextAndNoErrorAndIsLookedUpOnce)
{
    std::array<char, 64> text{};
    // The filler proves that the terminating zero is written by STATUS and was not there before.
    text.fill('x');
    for (int tick = 0; tick < 5; ++tick) {
        port.CTS();
        EXPECT_EQ(port.STATUS(text), "");
        EXPECT_EQ(text[0], '\0');
        EXPECT_TRUE(port.reached()) << port.reached().error().view();
    }
    EXPECT_EQ(loader.lookups["STATUS"], 1);
    EXPECT_EQ(fakeport::library().calls, std::vector<std::string>(5, "CTS"));
}

TEST_F(BindingTest, StatusGivesTheLibrarysTextCutToTheBufferAtACharacter)
{
    // "COM1 (/dev/ttyS0): ..." with a two-byte character (U+00E9) where a
    // seven-byte buffer ends: it is left out whole.
    fakeport::library().status = "COM1 \xC3\xA9t\xC3\xA9";
    std::array<char, 64> roomy{};
    EXPECT_EQ(port.STATUS(roomy), "COM1 \xC3\xA9t\xC3\xA9");
    // Seven bytes hold six of text and the zero. "COM1 " takes five, and the two-byte character
    // would need a sixth and a seventh, so five remain.
    std::array<char, 7> narrow{};
    EXPECT_EQ(port.STATUS(narrow), "COM1 ");
    // A buffer without room even for the zero is answered without a call: the library records only
    // the two calls before it.
    EXPECT_EQ(port.STATUS(std::span<char>()), "");
    EXPECT_EQ(loader.lookups["STATUS"], 1);
    EXPECT_EQ(fakeport::library().calls, (std::vector<std::string>{"STATUS", "STATUS"}));
}

TEST_F(BindingTest, StatusFromALibraryThatDidNotLoadIsTheLoadError)
{
    // The library has a text to give, so the empty result below comes from the failed load.
    fakeport::library().status = "COM1 is the fake";
    loader.loadFails = true;
    std::array<char, 64> text{};
    EXPECT_EQ(port.STATUS(text), "");
    EXPECT_FALSE(port.reached());
    EXPECT_NE(port.reached().error().view().find("Cannot load the Port library"), std::string_view::npos);
}

TEST(LocaleText, ConvertsThePortSettingsStringToEightBitText)
{
    std::array<char, 16> converted{};
    converted.fill('x');
    // The 15 characters and the terminating zero fill the 16 bytes exactly.
    EXPECT_TRUE(portlib::toLocaleText(L"COM1,1200,N,8,1", converted));
    EXPECT_STREQ(converted.data(), "COM1,1200,N,8,1");
    EXPECT_TRUE(portlib::toLocaleText(L"", converted));
    EXPECT_STREQ(converted.data(), "");
}

TEST(LocaleText, TextTheLocaleCannotRepresentOrThatDoesNotFitGivesAnError)
{
    std::array<char, 16> converted{};
    // The program runs in the "C" locale here, which has no form for U+05D0.
    const portlib::Result<void> unsayable = portlib::toLocaleText(L"COM1,\u05D0", converted);
    // Stops the test here on success, since error() may be read only when there is one.
    ASSERT_FALSE(unsayable);
    EXPECT_NE(unsayable.error().view().find("cannot represent"), std::string_view::npos);
    // Room for 15 bytes and the terminating zero.
    const portlib::Result<void> tooLong = portlib::toLocaleText(L"COM1,1200,N,8,1,", converted);
    // The last comma makes 16 bytes, which fit by themselves; the terminating zero does not (16 +
    // 1 > 16).
    ASSERT_FALSE(tooLong);
    EXPECT_NE(tooLong.error().view().find("longer than 15 bytes"), std::string_view::npos);
}

TEST(ErrorText, JoinsItsPartsAndCutsTextBeyondItsCapacityAtACharacter)
{
    EXPECT_EQ(portlib::ErrorText("code ", 126UL, " from ", std::string("Port.dll")).view(),
              "code 126 from Port.dll");
    const std::string ascii(3000, 'y');
    EXPECT_EQ(portlib::ErrorText(ascii).view(), ascii.substr(0, portlib::ErrorText::capacity));
    // Two-byte characters (U+05D0) after two ASCII ones: the capacity ends
    // inside a character, which is then left out whole.
    std::string hebrew = "xy";
    // Gives 2 + 600 * 2 = 1202 bytes with characters ending at even offsets, so the expected cut
    // at capacity - 1 holds only for an odd capacity below that length.
    for (int i = 0; i < 600; ++i) hebrew += "\xD7\x90";
    const portlib::ErrorText cut(hebrew);
    EXPECT_EQ(cut.view(), hebrew.substr(0, portlib::ErrorText::capacity - 1));
    EXPECT_EQ(cut.c_str()[cut.view().size()], '\0');
}

}  // namespace
