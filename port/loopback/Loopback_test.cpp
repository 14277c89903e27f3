// The loopback plug's STATUS, linked in: what it says before OPENCOM, on an
// open port, after malformed settings and after CLOSECOM, and the copy's
// rules (NUL-terminated, cut at a character boundary, nothing for no room).
#include <Port.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string status()
{
    char text[256];
    const int16_t length = STATUS(text, sizeof text);
    EXPECT_EQ(length, static_cast<int16_t>(std::char_traits<char>::length(text)));
    return text;
}

TEST(LoopbackStatus, SaysWhatThePlugIsAndWhatItWires)
{
    const struct {
        const char* settings;  // null: CLOSECOM
        const char* expected;
    } steps[] = {
        {nullptr, "No port is open"},
        {"COM1,1200,N,8,1", "COM1 is the simulated loopback plug: RTS to CTS, DTR to DSR and DCD, TXD to RI"},
        {"COM2,9600,E,7,2", "COM2 is the simulated loopback plug: RTS to CTS, DTR to DSR and DCD, TXD to RI"},
        {"COM1,1201,N,8,1",
         "No port is open: the settings \"COM1,1201,N,8,1\" are not of the form COMn,baud,parity,data,stop, "
         "e.g. COM1,1200,N,8,1"},
        {"COM1,1200,N,8,1", "COM1 is the simulated loopback plug: RTS to CTS, DTR to DSR and DCD, TXD to RI"},
        {nullptr, "No port is open"},
    };
    for (const auto& step : steps) {
        if (step.settings != nullptr)
            OPENCOM(step.settings);
        else
            CLOSECOM();
        EXPECT_EQ(status(), step.expected) << (step.settings != nullptr ? step.settings : "CLOSECOM");
    }
}

TEST(LoopbackStatus, CopiesWhatFitsAndNothingWithoutRoom)
{
    ASSERT_EQ(OPENCOM("COM1,1200,N,8,1"), 1);
    char text[8] = "xxxxxxx";
    EXPECT_EQ(STATUS(text, 5), 4);
    EXPECT_STREQ(text, "COM1");
    EXPECT_EQ(STATUS(text, 1), 0);
    EXPECT_STREQ(text, "");
    text[0] = 'x';
    EXPECT_EQ(STATUS(text, 0), 0);
    EXPECT_EQ(STATUS(text, -1), 0);
    EXPECT_EQ(text[0], 'x') << "no room: nothing written";
    EXPECT_EQ(STATUS(nullptr, 100), 0);
    CLOSECOM();
}

}  // namespace
