// The programs' rule for their arguments, in both kinds of characters that
// the systems hand over.
#include "Arguments.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using monitor::Invocation;

TEST(Arguments, OnlyNothingRunsAndOnlyAnOptionAloneIsHonoured)
{
    // Each row goes through both instantiations of the template. "--hel" differs where its
    // terminator meets the "p", so the comparison stops inside the string; "--helpx" matches all
    // six characters and is refused because an "x" follows.
    const struct {
        std::vector<const char*> arguments;
        std::vector<const wchar_t*> wide;
        Invocation expected;
    } cases[] = {
        {{}, {}, Invocation::Run},
        {{"--help"}, {L"--help"}, Invocation::Help},
        {{"--version"}, {L"--version"}, Invocation::Version},
        {{"/dev/ttyUSB0"}, {L"COM7"}, Invocation::Refused},
        {{"--help", "x"}, {L"--help", L"x"}, Invocation::Refused},
        {{"--helpx"}, {L"--helpx"}, Invocation::Refused},
        {{"--hel"}, {L"--hel"}, Invocation::Refused},
        {{""}, {L""}, Invocation::Refused},
        {{"-h"}, {L"/?"}, Invocation::Refused},
    };
    // The first row has no element to print or compare: invocation() returns Run on a count of 0
    // before it reads the array.
    for (const auto& c : cases) {
        EXPECT_EQ(monitor::invocation(c.arguments.size(), c.arguments.data()), c.expected)
            << (c.arguments.empty() ? "(none)" : c.arguments[0]);
        EXPECT_EQ(monitor::invocation(c.wide.size(), c.wide.data()), c.expected);
    }
}

// COM2 is what precedes the first comma of the settings; the "1200,N,8,1" after it must not reach
// the variable's name.
TEST(Arguments, TheUsageNamesTheProgramsOwnPortVariable)
{
#ifdef _WIN32
    EXPECT_EQ(monitor::usage("ostrel2", L"COM2,1200,N,8,1").view(),
              "ostrel2 takes no arguments; name the port in the environment: set PORT_COM2=COM7, then ostrel2");
#else
    EXPECT_EQ(monitor::usage("ostrel2", L"COM2,1200,N,8,1").view(),
              "ostrel2 takes no arguments; name the port in the environment: PORT_COM2=/dev/ttyUSB0 ostrel2");
#endif
}

}  // namespace
