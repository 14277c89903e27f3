#include "LineMonitor.h"

#include "FakePort.h"
#include "MemoryWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
using monitor::CheckState;
using monitor::Line;
using States = std::array<CheckState, monitor::allLines.size()>;

// Short names, so that a row of states reads as the boxes do.
constexpr CheckState off = CheckState::Unchecked;
constexpr CheckState on = CheckState::Checked;
constexpr CheckState grayed = CheckState::Grayed;

using Boxes = monitor::MemoryWindow;

class LineMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { fakeport::reset(); }

    Calls takeCalls() { return std::exchange(fakeport::library().calls, {}); }

    fakeport::FakeLoader loader;
    portlib::Module1 port{loader};
    Boxes boxes;
    monitor::LineMonitor handlers{port, boxes, L"COM1,1200,N,8,1", "ostrel1"};
};

TEST_F(LineMonitorTest, LoadOpensThePortAndTurnsDtrOnAndNothingElse)
{
    fakeport::library().opencomResult = 0;  // a failed open goes unnoticed
    handlers.load();
    EXPECT_EQ(takeCalls(), (Calls{"OPENCOM COM1,1200,N,8,1", "DTR 1"}));
    EXPECT_EQ(boxes.states, States{});
}

TEST_F(LineMonitorTest, UnloadClosesThePortOnceAndEndsEveryHandler)
{
    ASSERT_TRUE(handlers.load());
    takeCalls();
    handlers.unload();
    EXPECT_EQ(takeCalls(), Calls{"CLOSECOM"});
    handlers.unload();
    EXPECT_FALSE(handlers.tick());
    EXPECT_EQ(takeCalls(), Calls{});
    EXPECT_FALSE(handlers.failed());
}

TEST_F(LineMonitorTest, TickReadsTheInputsThenDrivesTheOutputsFromTheirBoxes)
{
    struct Case {
        std::array<CheckState, 3> outputBoxes;  // TXD, DTR, RTS
        Calls driven;                             // TXD, DTR, RTS
    };
    const Case cases[] = {
        {{off, off, off}, {"TXD 0", "DTR 0", "RTS 0"}},
        {{on, off, off}, {"TXD 1", "DTR 0", "RTS 0"}},
        {{off, on, off}, {"TXD 0", "DTR 1", "RTS 0"}},
        {{off, off, on}, {"TXD 0", "DTR 0", "RTS 1"}},
        {{on, on, on}, {"TXD 1", "DTR 1", "RTS 1"}},
        {{grayed, off, grayed}, {"TXD 1", "DTR 0", "RTS 1"}},
    };
    for (const Case& c : cases) {
        boxes.setCheckState(Line::Txd, c.outputBoxes[0]);
        boxes.setCheckState(Line::Dtr, c.outputBoxes[1]);
        boxes.setCheckState(Line::Rts, c.outputBoxes[2]);
        // Every tick makes all seven calls, even when nothing changed.
        for (int tick = 0; tick < 2; ++tick) {
            handlers.tick();
            Calls expected{"CTS", "DSR", "DCD", "RI"};
            expected.insert(expected.end(), c.driven.begin(), c.driven.end());
            EXPECT_EQ(takeCalls(), expected);
        }
    }
}

TEST_F(LineMonitorTest, InputResultsGoToTheirBoxesAndUnknownValuesShowGrayed)
{
    struct Case {
        std::array<std::int16_t, 4> results;  // CTS, DSR, DCD, RI
        std::array<CheckState, 4> shown;      // their boxes
    };
    const Case cases[] = {
        {{1, 0, 0, 0}, {on, off, off, off}},
        {{0, 1, 0, 0}, {off, on, off, off}},
        {{0, 0, 1, 0}, {off, off, on, off}},
        {{0, 0, 0, 1}, {off, off, off, on}},
        {{2, 2, 2, 2}, {grayed, grayed, grayed, grayed}},
        {{3, -1, 32767, -32768}, {grayed, grayed, grayed, grayed}},
        {{1, 1, 1, 1}, {on, on, on, on}},
    };
    for (const Case& c : cases) {
        fakeport::library().inputs = c.results;
        handlers.tick();
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(boxes.states.at(i), c.shown.at(i)) << i;
    }
}

TEST_F(LineMonitorTest, InputBoxesAreNotReadAndOutputBoxesNotWritten)
{
    boxes.states = {on, on, on, on, on, off, on};
    fakeport::library().inputs = {0, 0, 0, 0};
    handlers.tick();
    EXPECT_EQ(boxes.states, (States{off, off, off, off, on, off, on}));
    EXPECT_EQ(takeCalls(), (Calls{"CTS", "DSR", "DCD", "RI", "TXD 1", "DTR 0", "RTS 1"}));
}

TEST_F(LineMonitorTest, AnErrorFromTheBindingReachesTheCallerAndEndsEveryHandler)
{
    loader.missing = {"RI"};
    boxes.setCheckState(Line::Cts, grayed);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(handlers.tick());
    EXPECT_EQ(takeCalls(), (Calls{"CTS", "DSR", "DCD"}));
    ASSERT_EQ(boxes.errors.size(), 1U);
    EXPECT_EQ(boxes.errors[0].rfind("The entry point RI is missing", 0), 0U) << boxes.errors[0];
    EXPECT_EQ(testing::internal::GetCapturedStderr(), boxes.errors[0] + "\n");
    EXPECT_TRUE(handlers.failed());

    // Nothing reaches the library any more, and nothing is shown again.
    loader.missing.clear();
    EXPECT_FALSE(handlers.tick());
    EXPECT_FALSE(handlers.load());
    handlers.unload();
    EXPECT_EQ(takeCalls(), Calls{});
    EXPECT_EQ(boxes.errors.size(), 1U);
}

// What stderr and the window are told as the library's condition goes on:
// a condition that lasts is told once, however many ticks it lasts; each
// change once more.
// A change of the condition that no box shows is announced, for a user
// whose focus is elsewhere: a line that changed and came back between two
// refreshes. One that comes with a box's change is in that box's own news.
TEST_F(LineMonitorTest, AConditionThatNoBoxShowsIsAnnounced)
{
    const std::string well = "COM1 is /dev/ttyUSB0, 1200 baud, 8N1";
    const std::string missed = well + "; DCD dropped and came back once since the last refresh";
    const struct {
        std::array<std::int16_t, 4> inputs;  // CTS, DSR, DCD, RI
        std::string condition;
        Calls announced;
    } steps[] = {
        {{0, 0, 1, 0}, well, {}},  // DCD's box changes: the box tells
        {{0, 0, 1, 0}, missed, {well + ", DCD dropped and came back once since the last refresh"}},
        {{0, 0, 1, 0}, missed, {}},  // no change: no news
        {{0, 0, 1, 0}, well, {well}},
        {{2, 2, 2, 2}, "COM1 (/dev/ttyUSB0): the device has gone", {}},  // the boxes tell
        {{2, 2, 2, 2}, "", {}},  // a library that stops telling
    };
    fakeport::library().status = "at load";
    ASSERT_TRUE(handlers.load());
    EXPECT_EQ(boxes.announcements, Calls{}) << "the condition at load is no news";
    for (const auto& step : steps) {
        fakeport::library().inputs = step.inputs;
        fakeport::library().status = step.condition;
        const std::size_t before = boxes.announcements.size();
        ASSERT_TRUE(handlers.tick());
        EXPECT_EQ(Calls(boxes.announcements.begin() + static_cast<std::ptrdiff_t>(before), boxes.announcements.end()),
                  step.announced)
            << step.condition;
    }
}

TEST_F(LineMonitorTest, TheConditionIsToldOnceWhileItLastsAndOnceMoreAtEachChange)
{
    const std::string denied =
        "COM1 (/dev/ttyUSB0): cannot open: permission denied. Add your user to the dialout group and log in again.";
    const std::string well = "COM1 is /dev/ttyUSB0, 1200 baud, 8N1";
    const std::string tooLong(600, 'x');
    const struct {
        std::string condition;
        int ticks;
        Calls written;  // the new lines on stderr
        Calls shown;    // what the window is newly told
    } steps[] = {
        {denied, 10, {"ostrel1: " + denied}, {denied}},
        {well, 10, {"ostrel1: " + well}, {well}},
        {denied, 1, {"ostrel1: " + denied}, {denied}},
        {denied, 3, {}, {}},
        // A library that stops telling: nothing to write, the window's text goes.
        {"", 3, {}, {""}},
        {"first\nsecond", 2, {"ostrel1: first second"}, {"first\nsecond"}},
        // Cut to the room there is: the same cut text at each tick.
        {tooLong, 3, {"ostrel1: " + tooLong.substr(0, monitor::statusCapacity - 1)},
         {tooLong.substr(0, monitor::statusCapacity - 1)}},
    };
    for (const auto& step : steps) {
        fakeport::library().status = step.condition;
        const std::size_t shownBefore = boxes.statuses.size();
        testing::internal::CaptureStderr();
        for (int tick = 0; tick < step.ticks; ++tick) {
            ASSERT_TRUE(handlers.tick());
            EXPECT_EQ(takeCalls(), (Calls{"CTS", "DSR", "DCD", "RI", "STATUS", "TXD 0", "DTR 0", "RTS 0"}));
        }
        std::istringstream written(testing::internal::GetCapturedStderr());
        Calls lines;
        for (std::string line; std::getline(written, line);) lines.push_back(line);
        EXPECT_EQ(lines, step.written) << step.condition;
        EXPECT_EQ(Calls(boxes.statuses.begin() + static_cast<std::ptrdiff_t>(shownBefore), boxes.statuses.end()),
                  step.shown)
            << step.condition;
    }
}

TEST_F(LineMonitorTest, LoadTellsTheConditionAtOnceAndTheFirstTickOnlyAChange)
{
    fakeport::library().status = "COM1 (/dev/ttyS0): no such device";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(handlers.load());
    EXPECT_EQ(takeCalls(), (Calls{"OPENCOM COM1,1200,N,8,1", "DTR 1", "STATUS"}));
    ASSERT_TRUE(handlers.tick());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ostrel1: COM1 (/dev/ttyS0): no such device\n");
    EXPECT_EQ(boxes.statuses, Calls{"COM1 (/dev/ttyS0): no such device"});
}

TEST(ErrorLine, AMessageOfSeveralLinesIsWrittenAsOne)
{
    fakeport::reset();
    fakeport::FakeLoader loader;
    loader.loadFails = true;
    loader.loadError = "first line\nsecond line\r\n";
    portlib::Module1 port{loader};
    Boxes window;
    monitor::LineMonitor handlers{port, window, L"COM1,1200,N,8,1", "ostrel1"};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(handlers.load());
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    EXPECT_NE(written.find("first line second line"), std::string::npos) << written;
    ASSERT_EQ(window.errors.size(), 1U);
    EXPECT_NE(window.errors[0].find("first line\nsecond line"), std::string::npos);
}

// Everything the window may meet from a Port library, in one table: no
// library, each entry point missing in turn, input results in and out of
// range, an OPENCOM that fails. A run loads, ticks three times and unloads,
// as the window does, and stops at the first handler that fails. Each row
// ends either with the program running and the input boxes correct or
// grayed, or with exactly one error shown and one line on stderr, and the
// program failed, which the front ends turn into exit status 1. Never a
// second error, and no call once one was met.
struct Fault {
    const char* name;
    bool noLibrary;
    const char* missing;  // an entry point the library lacks, or ""
    std::int16_t opencomResult;
    std::int16_t input;         // what CTS, DSR, DCD and RI return
    const char* failsAt;        // "load", "tick", "unload", or "" to keep running
    const char* message;        // how the one error starts
    CheckState shown;           // the input boxes' state while running
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class Faults : public testing::TestWithParam<Fault> {};

TEST_P(Faults, EachEndsRunningOrInOneError)
{
    const Fault& fault = GetParam();
    const std::string failsAt = fault.failsAt;
    fakeport::reset();
    fakeport::library().opencomResult = fault.opencomResult;
    fakeport::library().inputs.fill(fault.input);
    fakeport::FakeLoader loader;
    loader.loadFails = fault.noLibrary;
    if (*fault.missing != '\0') loader.missing = {fault.missing};
    portlib::Module1 port(loader);
    monitor::MemoryWindow window;
    monitor::LineMonitor handlers(port, window, L"COM1,1200,N,8,1", "ostrel1");

    testing::internal::CaptureStderr();
    const bool loaded = handlers.load();
    EXPECT_EQ(loaded, failsAt != "load");
    if (loaded) {
        bool running = true;
        for (int tick = 0; tick < 3 && running; ++tick) running = handlers.tick();
        EXPECT_EQ(running, failsAt != "tick");
        if (running) {
            for (const Line line : {Line::Cts, Line::Dsr, Line::Dcd, Line::Ri})
                EXPECT_EQ(window.checkState(line), fault.shown) << monitor::lineName(line);
        }
        const std::size_t callsBefore = fakeport::library().calls.size();
        handlers.unload();
        if (failsAt == "tick") {
            EXPECT_EQ(fakeport::library().calls.size(), callsBefore) << "unloaded after an error";
        }
    }
    std::istringstream written(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(written, line);) lines.push_back(line);

    EXPECT_EQ(handlers.failed(), !failsAt.empty());
    const auto& calls = fakeport::library().calls;
    if (failsAt.empty()) {
        EXPECT_EQ(window.errors, std::vector<std::string>{});
        // These libraries have no STATUS: nothing to tell, nothing written.
        EXPECT_EQ(window.statuses, std::vector<std::string>{});
        EXPECT_EQ(lines, std::vector<std::string>{});
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "CLOSECOM"), 1);
    } else {
        ASSERT_EQ(window.errors.size(), 1U);
        EXPECT_EQ(window.errors[0].rfind(fault.message, 0), 0U) << window.errors[0];
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_EQ(lines[0], window.errors[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(PortLibraries, Faults, testing::Values(
    Fault{"NoLibrary", true, "", 1, 0, "load",
          "Cannot load the Port library (libFakePort.so): libFakePort.so: cannot open shared object file", off},
    Fault{"NoOPENCOM", false, "OPENCOM", 1, 0, "load",
          "The entry point OPENCOM is missing from the Port library (libFakePort.so)", off},
    Fault{"NoDTR", false, "DTR", 1, 0, "load",
          "The entry point DTR is missing from the Port library (libFakePort.so)", off},
    Fault{"NoCTS", false, "CTS", 1, 0, "tick",
          "The entry point CTS is missing from the Port library (libFakePort.so)", off},
    Fault{"NoDSR", false, "DSR", 1, 0, "tick",
          "The entry point DSR is missing from the Port library (libFakePort.so)", off},
    Fault{"NoDCD", false, "DCD", 1, 0, "tick",
          "The entry point DCD is missing from the Port library (libFakePort.so)", off},
    Fault{"NoRI", false, "RI", 1, 0, "tick",
          "The entry point RI is missing from the Port library (libFakePort.so)", off},
    Fault{"NoTXD", false, "TXD", 1, 0, "tick",
          "The entry point TXD is missing from the Port library (libFakePort.so)", off},
    Fault{"NoRTS", false, "RTS", 1, 0, "tick",
          "The entry point RTS is missing from the Port library (libFakePort.so)", off},
    Fault{"NoCLOSECOM", false, "CLOSECOM", 1, 1, "unload",
          "The entry point CLOSECOM is missing from the Port library (libFakePort.so)", on},
    Fault{"Inputs0", false, "", 1, 0, "", "", off},
    Fault{"Inputs1", false, "", 1, 1, "", "", on},
    Fault{"Inputs2", false, "", 1, 2, "", "", grayed},
    Fault{"Inputs3", false, "", 1, 3, "", "", grayed},
    Fault{"InputsMinus1", false, "", 1, -1, "", "", grayed},
    Fault{"Inputs32767", false, "", 1, 32767, "", "", grayed},
    Fault{"InputsMinus32768", false, "", 1, -32768, "", "", grayed},
    // What a Port library reports for a port that did not open.
    Fault{"OpencomFails", false, "", 0, 2, "", "", grayed}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
