#include "Module1.h"

#include "FakePort.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using portlib::BindingError;
using portlib::Module1;

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override { fakeport::reset(); }

    fakeport::FakeLoader loader;
    Module1 port{loader};
};

struct EntryPoint {
    const char* name;
    std::function<void(Module1&)> call;
};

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
    for (int round = 0; round < 3; ++round)
        for (const EntryPoint& entry : entryPoints) entry.call(port);

    EXPECT_EQ(loader.loads, 1);
    ASSERT_EQ(loader.lookups.size(), entryPoints.size());
    for (const EntryPoint& entry : entryPoints) EXPECT_EQ(loader.lookups[entry.name], 1) << entry.name;
    EXPECT_EQ(fakeport::library().calls.size(), 3 * entryPoints.size());
}

TEST_F(BindingTest, EntryPointsNeverCalledAreNeverLookedUp)
{
    loader.missing = {"OPENCOM", "CLOSECOM", "DTR", "RTS", "TXD", "DSR", "DCD", "RI"};
    port.CTS();
    EXPECT_EQ(loader.lookups.size(), 1U);
    EXPECT_EQ(loader.lookups["CTS"], 1);
}

TEST_F(BindingTest, PassesArgumentsAndResultsThrough)
{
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

TEST_F(BindingTest, MissingLibraryRaisesAnErrorNamingItAndLoadsAgainNextTime)
{
    loader.loadFails = true;
    for (const EntryPoint& entry : entryPoints) {
        try {
            entry.call(port);
            ADD_FAILURE() << entry.name << " reached a library that failed to load";
        } catch (const BindingError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("Port library (libFakePort.so)"), std::string::npos) << message;
            EXPECT_NE(message.find("cannot open shared object file"), std::string::npos) << message;
        }
    }
    EXPECT_EQ(loader.loads, static_cast<int>(entryPoints.size()));
    EXPECT_TRUE(fakeport::library().calls.empty());

    loader.loadFails = false;
    port.DTR(1);
    EXPECT_EQ(loader.loads, static_cast<int>(entryPoints.size()) + 1);
    EXPECT_EQ(fakeport::library().calls, std::vector<std::string>{"DTR 1"});
}

TEST_F(BindingTest, MissingEntryPointRaisesAnErrorNamingItAndIsLookedUpAgainNextTime)
{
    for (const EntryPoint& entry : entryPoints) {
        fakeport::reset();
        fakeport::FakeLoader lacking;
        lacking.missing = {entry.name};
        Module1 binding(lacking);
        try {
            entry.call(binding);
            ADD_FAILURE() << entry.name << " was called though the library lacks it";
        } catch (const BindingError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(std::string("entry point ") + entry.name + " "), std::string::npos)
                << message;
            EXPECT_NE(message.find("libFakePort.so"), std::string::npos) << message;
            EXPECT_NE(message.find("undefined symbol"), std::string::npos) << message;
        }
        EXPECT_TRUE(fakeport::library().calls.empty()) << entry.name;

        lacking.missing.clear();
        entry.call(binding);
        EXPECT_EQ(lacking.loads, 1) << entry.name << ": the loaded library is kept";
        EXPECT_EQ(lacking.lookups[entry.name], 2) << entry.name;
        EXPECT_EQ(fakeport::library().calls.size(), 1U) << entry.name;
    }
}

TEST(LocaleText, ConvertsThePortSettingsStringToEightBitText)
{
    EXPECT_EQ(portlib::toLocaleText(L"COM1,1200,N,8,1"), "COM1,1200,N,8,1");
    EXPECT_EQ(portlib::toLocaleText(L""), "");
}

TEST(LocaleText, TextTheLocaleCannotRepresentRaisesAnError)
{
    // The program runs in the "C" locale here, which has no form for U+05D0.
    EXPECT_THROW(portlib::toLocaleText(L"COM1,\u05D0"), BindingError);
}

}  // namespace
