#include "LineMonitor.h"

#include "FakePort.h"

#include "MemoryBoxes.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

using Boxes = fakeport::MemoryBoxes;

class LineMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { fakeport::reset(); }

    Calls takeCalls() { return std::exchange(fakeport::library().calls, {}); }

    fakeport::FakeLoader loader;
    portlib::Module1 port{loader};
    Boxes boxes;
    monitor::LineMonitor handlers{port, boxes, L"COM1,1200,N,8,1"};
};

TEST_F(LineMonitorTest, LoadOpensThePortAndTurnsDtrOnAndNothingElse)
{
    fakeport::library().opencomResult = 0;  // a failed open goes unnoticed
    handlers.load();
    EXPECT_EQ(takeCalls(), (Calls{"OPENCOM COM1,1200,N,8,1", "DTR 1"}));
    EXPECT_EQ(boxes.states, (std::array<std::int16_t, 7>{}));
}

TEST_F(LineMonitorTest, UnloadClosesThePortOnce)
{
    handlers.unload();
    EXPECT_EQ(takeCalls(), Calls{"CLOSECOM"});
}

TEST_F(LineMonitorTest, TickReadsTheInputsThenDrivesTheOutputsFromTheirBoxes)
{
    struct Case {
        std::array<std::int16_t, 3> outputBoxes;  // Check5..Check7
        Calls driven;                             // TXD, DTR, RTS
    };
    const Case cases[] = {
        {{0, 0, 0}, {"TXD 0", "DTR 0", "RTS 0"}},
        {{1, 0, 0}, {"TXD 1", "DTR 0", "RTS 0"}},
        {{0, 1, 0}, {"TXD 0", "DTR 1", "RTS 0"}},
        {{0, 0, 1}, {"TXD 0", "DTR 0", "RTS 1"}},
        {{1, 1, 1}, {"TXD 1", "DTR 1", "RTS 1"}},
        {{2, 0, 2}, {"TXD 1", "DTR 0", "RTS 1"}},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < 3; ++i) boxes.states.at(4 + i) = c.outputBoxes.at(i);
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
        std::array<std::int16_t, 4> shown;    // Check1..Check4
    };
    const Case cases[] = {
        {{1, 0, 0, 0}, {1, 0, 0, 0}},
        {{0, 1, 0, 0}, {0, 1, 0, 0}},
        {{0, 0, 1, 0}, {0, 0, 1, 0}},
        {{0, 0, 0, 1}, {0, 0, 0, 1}},
        {{2, 2, 2, 2}, {2, 2, 2, 2}},
        {{3, -1, 32767, -32768}, {2, 2, 2, 2}},
        {{1, 1, 1, 1}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        fakeport::library().inputs = c.results;
        handlers.tick();
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(boxes.states.at(i), c.shown.at(i)) << i;
    }
}

TEST_F(LineMonitorTest, InputBoxesAreNotReadAndOutputBoxesNotWritten)
{
    boxes.states = {1, 1, 1, 1, 1, 0, 1};
    fakeport::library().inputs = {0, 0, 0, 0};
    handlers.tick();
    EXPECT_EQ(boxes.states, (std::array<std::int16_t, 7>{0, 0, 0, 0, 1, 0, 1}));
    EXPECT_EQ(takeCalls(), (Calls{"CTS", "DSR", "DCD", "RI", "TXD 1", "DTR 0", "RTS 1"}));
}

TEST_F(LineMonitorTest, AnErrorFromTheBindingReachesTheCaller)
{
    loader.missing = {"RI"};
    boxes.states.at(0) = 2;
    EXPECT_THROW(handlers.tick(), portlib::BindingError);
    EXPECT_EQ(takeCalls(), (Calls{"CTS", "DSR", "DCD"}));
}

}  // namespace
