// The programs' rule for their arguments, in both kinds of characters that
// the systems hand over.
#include "Arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using monitor::Invocation;

TEST(Arguments, OnlyNothingOrARecordRunsAndOnlyAnOptionAloneIsHonoured)
{
    // Each row gives one command line without the program's name, which request() does not expect.
    // The near misses hold the match to whole words: "--hel" ends where the "p" is due, and
    // "--helpx" has an "x" left after the last letter.
    const struct {
        std::vector<const char*> arguments;
        // Mostly the same words as the narrow list, but a row may differ where the systems' habits
        // do, as with "-h" and "/?"; both lists must still lead to the one expected invocation.
        std::vector<const wchar_t*> wide;
        Invocation expected;
        // Rows that name no record rely on these defaults, so a refused request must also come
        // back with no path and no replacing.
        const char* record = nullptr;
        bool replace = false;
    } cases[] = {
        {{}, {}, Invocation::Run},
        {{"--help"}, {L"--help"}, Invocation::Help},
        {{"--version"}, {L"--version"}, Invocation::Version},
        {{"--record", "lines.vcd"}, {L"--record", L"lines.vcd"}, Invocation::Run, "lines.vcd"},
        {{"--record-replace", "a b.vcd"}, {L"--record-replace", L"a b.vcd"}, Invocation::Run, "a b.vcd", true},
        {{"--record"}, {L"--record"}, Invocation::Refused},
        {{"--record", ""}, {L"--record", L""}, Invocation::Refused},
        {{"--record", "a", "b"}, {L"--record", L"a", L"b"}, Invocation::Refused},
        {{"--record=lines.vcd"}, {L"--record=lines.vcd"}, Invocation::Refused},
        {{"lines.vcd", "--record"}, {L"lines.vcd", L"--record"}, Invocation::Refused},
        {{"/dev/ttyUSB0"}, {L"COM7"}, Invocation::Refused},
        {{"--help", "x"}, {L"--help", L"x"}, Invocation::Refused},
        {{"--helpx"}, {L"--helpx"}, Invocation::Refused},
        {{"--hel"}, {L"--hel"}, Invocation::Refused},
        {{""}, {L""}, Invocation::Refused},
        {{"-h"}, {L"/?"}, Invocation::Refused},
    };
    for (const auto& c : cases) {
        // The first row has no arguments, so its element 0 must not be read for the failure
        // message.
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
        const auto asked = monitor::request(c.arguments.size(), c.arguments.data());
        EXPECT_EQ(asked.invocation, c.expected) << shown;
        // A std::string cannot be made from a null pointer, so no record counts as empty text on
        // both sides. The std::string also makes this compare characters, not addresses.
        EXPECT_EQ(asked.record != nullptr ? std::string(asked.record) : "", c.record != nullptr ? c.record : "") << shown;
        EXPECT_EQ(asked.replace, c.replace) << shown;
        EXPECT_EQ(monitor::request(c.wide.size(), c.wide.data()).invocation, c.expected) << shown;
    }
}

// The two cases differ in port and in kind, so neither a fixed port name nor a fixed suffix could
// pass both.
TEST(Arguments, TheRecordGoesByThePortsOwnVariables)
{
    EXPECT_EQ(monitor::recordVariable(L"COM2,1200,N,8,1", false).view(), "PORT_COM2_RECORD");
    EXPECT_EQ(monitor::recordVariable(L"COM1,1200,N,8,1", true).view(), "PORT_COM1_RECORD_REPLACE");
}

// The whole line is compared, so a change of wording in usage() must be made in both branches
// here; a build checks only its own system's. COM2 must appear twice, in the variable and in the
// name of the file made in FOLDER.
TEST(Arguments, TheUsageNamesTheProgramsOwnPortVariable)
{
#ifdef _WIN32
    EXPECT_EQ(monitor::usage("ostrel2", L"COM2,1200,N,8,1").view(),
              "usage: ostrel2 [--record FILE|FOLDER | --record-replace FILE]; name the port in the environment: set "
              "PORT_COM2=COM7, then ostrel2; --record keeps every change of the lines in a new VCD file, or in a new "
              "COM2-YYYYMMDD-HHMMSS.vcd in FOLDER, for GTKWave, PulseView or sigrok-cli; --record-replace may replace "
              "FILE");
#else
    EXPECT_EQ(monitor::usage("ostrel2", L"COM2,1200,N,8,1").view(),
              "usage: ostrel2 [--record FILE|FOLDER | --record-replace FILE]; name the port in the environment: "
              "PORT_COM2=/dev/ttyUSB0 ostrel2; --record keeps every change of the lines in a new VCD file, or in a new "
              "COM2-YYYYMMDD-HHMMSS.vcd in FOLDER, for GTKWave, PulseView or sigrok-cli; --record-replace may replace "
              "FILE");
#endif
}

}  // namespace
