// The binding through the system's loader, as the programs load their Port
// library: the loopback plug's libPort.so, found in the folder that the
// test's LD_LIBRARY_PATH names (Port.dll beside the test on Windows).
#include "Loader.h"
#include "Module1.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

class LoopbackTest : public ::testing::Test {
protected:
    void TearDown() override { port.CLOSECOM(); }

    std::array<std::int16_t, 4> inputs() { return {port.CTS(), port.DSR(), port.DCD(), port.RI()}; }

    portlib::SystemLoader loader;
    portlib::Module1 port{loader};
};

using Inputs = std::array<std::int16_t, 4>;  // CTS, DSR, DCD, RI

TEST_F(LoopbackTest, EachOutputDrivesItsInputsOnAnOpenPort)
{
    ASSERT_EQ(port.OPENCOM(L"COM1,1200,N,8,1"), 1);
    EXPECT_EQ(inputs(), (Inputs{0, 0, 0, 0}));
    port.RTS(1);
    EXPECT_EQ(inputs(), (Inputs{1, 0, 0, 0}));
    port.RTS(0);
    port.DTR(1);
    EXPECT_EQ(inputs(), (Inputs{0, 1, 1, 0}));
    port.DTR(0);
    port.TXD(1);
    EXPECT_EQ(inputs(), (Inputs{0, 0, 0, 1}));
    port.TXD(0);
    EXPECT_EQ(inputs(), (Inputs{0, 0, 0, 0}));
}

TEST_F(LoopbackTest, InputsAreUnknownUnlessAPortIsOpen)
{
    EXPECT_EQ(inputs(), (Inputs{2, 2, 2, 2}));
    port.DTR(1);  // reaches no line
    ASSERT_EQ(port.OPENCOM(L"COM2,9600,E,7,2"), 1);
    EXPECT_EQ(inputs(), (Inputs{0, 0, 0, 0}));
    port.CLOSECOM();
    EXPECT_EQ(inputs(), (Inputs{2, 2, 2, 2}));
}

TEST_F(LoopbackTest, MalformedSettingsOpenNothing)
{
    for (const wchar_t* settings : {L"", L"COM1", L"COM0,1200,N,8,1", L"LPT1,1200,N,8,1", L"COM1,1200,N,8",
                                    L"COM1,1200,N,8,1,", L"COM1,fast,N,8,1", L"COM1, 1200,N,8,1",
                                    L"COM1,1201,N,8,1", L"COM1,1200,X,8,1", L"COM1,1200,N,9,1",
                                    L"COM257,1200,N,8,1", L"COM01,1200,N,8,1"}) {
        ASSERT_EQ(port.OPENCOM(L"COM1,1200,N,8,1"), 1);
        EXPECT_EQ(port.OPENCOM(settings), 0) << settings;
        EXPECT_EQ(inputs(), (Inputs{2, 2, 2, 2})) << settings;
    }
}

}  // namespace
