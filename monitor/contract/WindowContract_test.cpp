// The window's contract, the same for every front end: what the port is
// asked at load, at each tick and at closing, what the boxes and their
// tooltips and descriptions show, and how an error reaches the user. Each
// front end runs it over its own WindowDriver.
#include "WindowDriver.h"

#include "ConditionSteps.h"
#include "FakePort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using monitor::CheckState;
namespace design = monitor::design;

int count(const std::string& call)
{
    const auto& calls = fakeport::library().calls;
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

class WindowContract : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeport::reset();
        window = contract::makeWindowDriver(port);
    }
    void TearDown() override { window.reset(); }

    // Runs the window until Timer1 has ticked once more.
    bool nextTick()
    {
        const int ticks = count("CTS");
        return window->pumpUntil([ticks] { return count("CTS") > ticks; }, 3 * design::timerInterval);
    }
    void pumpFor(std::chrono::milliseconds time)
    {
        window->pumpUntil([] { return false; }, time);
    }

    fakeport::FakeLoader loader;
    portlib::Module1 port{loader};
    std::unique_ptr<contract::WindowDriver> window;
};

TEST_F(WindowContract, LoadOpensThePortWithAllBoxesUncheckedAndTheFirstTickComesFromTimer1)
{
    fakeport::library().inputs = {1, 1, 1, 1};
    ASSERT_TRUE(window->load());
    EXPECT_EQ(fakeport::library().calls, (std::vector<std::string>{"OPENCOM COM1,1200,N,8,1", "DTR 1"}));
    for (const design::Control& box : design::controls) {
        if (box.kind != design::Kind::Frame) {
            EXPECT_EQ(window->state(box.name), CheckState::Unchecked) << box.name;
        }
    }

    window->show();
    ASSERT_TRUE(nextTick());
    for (const char* box : {"Check1", "Check2", "Check3", "Check4"})
        EXPECT_EQ(window->state(box), CheckState::Checked) << box;
}

// The keyboard starts on TXD and runs through the outputs, then the inputs
// from right to left, and round again; the frames take no focus.
TEST_F(WindowContract, TheKeyboardRunsThroughTheOutputsThenTheInputsRightToLeft)
{
    ASSERT_TRUE(window->load());
    window->show();
    ASSERT_TRUE(window->pumpUntil([this] { return !window->focused().empty(); }, 3s));
    std::vector<std::string> order{window->focused()};
    for (int i = 0; i < 7; ++i) {
        window->pressTab();
        order.push_back(window->focused());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Check5", "Check6", "Check7", "Check4", "Check1", "Check2", "Check3",
                                               "Check5"}));
    for (const char* frame : {"Frame1", "Frame2"})
        EXPECT_FALSE(window->takesFocus(frame)) << frame;
}

}  // namespace

namespace contract {
// How a failing place is printed.
void PrintTo(const Place& place, std::ostream* out)
{
    *out << place.left << "," << place.top << " " << place.width << "x" << place.height;
}
}  // namespace contract

namespace {

contract::Place atNinetySixDpi(design::Twips twips)
{
    return {design::pixels(twips.left), design::pixels(twips.top), design::pixels(twips.width),
            design::pixels(twips.height)};
}

TEST_F(WindowContract, TheWindowAndEachControlAreWhereTheDesignPutsThemAtNinetySixDpi)
{
    ASSERT_TRUE(window->load());
    EXPECT_EQ(window->title(), design::title);
    EXPECT_EQ(window->windowPlace(), atNinetySixDpi(design::form));
    // Each box relative to its frame.
    for (const design::Control& control : design::controls) {
        EXPECT_EQ(window->place(control.name, control.parent), atNinetySixDpi(control.place)) << control.name;
        EXPECT_EQ(window->caption(control.name), control.caption) << control.name;
    }
}

// A screen reader names each control by its caption and learns what it is
// for; a grayed box is mixed to it, never checked.
TEST_F(WindowContract, AScreenReaderReadsEachControlByItsCaptionAndAGrayedBoxAsMixedOnly)
{
    ASSERT_TRUE(window->load());
    for (const design::Control& control : design::controls) {
        const contract::ReadOut read = window->readOut(control.name);
        EXPECT_EQ(read.name, control.caption) << control.name;
        EXPECT_EQ(read.description, control.description) << control.name;
    }
    const struct {
        CheckState shown;
        bool checked, mixed;
    } cases[] = {
        {CheckState::Grayed, false, true},
        {CheckState::Checked, true, false},
        {CheckState::Grayed, false, true},
        {CheckState::Unchecked, false, false},
    };
    for (const auto& c : cases) {
        window->setCheckState(monitor::Line::Cts, c.shown);
        const contract::ReadOut read = window->readOut("Check1");
        EXPECT_EQ(read.checked, c.checked) << static_cast<int>(c.shown);
        EXPECT_EQ(read.mixed, c.mixed) << static_cast<int>(c.shown);
    }
}

TEST_F(WindowContract, TicksShowTheInputsAndOverwriteAClickOnAnInputBox)
{
    fakeport::library().inputs = {0, 1, 2, -1};
    ASSERT_TRUE(window->load());
    window->show();
    window->click("Check1");
    EXPECT_EQ(window->state("Check1"), CheckState::Checked);
    window->click("Check5");

    ASSERT_TRUE(nextTick());
    EXPECT_EQ(window->state("Check1"), CheckState::Unchecked);
    EXPECT_EQ(window->state("Check2"), CheckState::Checked);
    EXPECT_EQ(window->state("Check3"), CheckState::Grayed);
    EXPECT_EQ(window->state("Check4"), CheckState::Grayed);
    EXPECT_EQ(count("TXD 1"), 1);
    EXPECT_EQ(count("DTR 0"), 1);

    // A click on a grayed box checks it, as on any other box.
    window->click("Check3");
    EXPECT_EQ(window->state("Check3"), CheckState::Checked);
}

// The port's condition at each step is the tooltip of the input boxes and
// of the Inputs frame, and is in the description of each box that shows
// grayed, from the tick that brings it on.
TEST_F(WindowContract, TheConditionIsEachInputsTooltipAndInTheDescriptionOfTheGrayedOnes)
{
    fakeport::library().status = monitor::conditions::steps[0].condition;
    ASSERT_TRUE(window->load());
    window->show();
    for (const auto& step : monitor::conditions::steps) {
        fakeport::library().inputs = step.inputs;
        fakeport::library().status = step.condition;
        ASSERT_TRUE(nextTick()) << step.name;
        EXPECT_EQ(window->tip("Frame2"), step.condition) << step.name;
        for (std::size_t i = 0; i < monitor::conditions::inputs.size(); ++i) {
            const std::string_view input = design::boxOf(monitor::conditions::inputs.at(i)).name;
            EXPECT_EQ(window->tip(input), step.condition) << step.name << " " << input;
            EXPECT_EQ(window->description(input), monitor::conditions::expectedDescription(step, i))
                << step.name << " " << input;
        }
    }
    for (const char* output : {"Check5", "Check6", "Check7"}) EXPECT_EQ(window->tip(output), "") << output;
}

// A click that checks a grayed box takes the condition out of its
// description, until the next tick grays it again.
TEST_F(WindowContract, TheDescriptionFollowsWhatTheBoxShowsWhateverChangedIt)
{
    fakeport::library().status = "COM1 (/dev/ttyS0): no such device";
    fakeport::library().inputs = {2, 2, 2, 2};
    ASSERT_TRUE(window->load());
    window->show();
    ASSERT_TRUE(nextTick());
    const std::string shows(design::boxOf(monitor::Line::Cts).description);
    EXPECT_EQ(window->description("Check1"), shows + " COM1 (/dev/ttyS0): no such device");
    window->click("Check1");
    EXPECT_EQ(window->description("Check1"), shows);
    ASSERT_TRUE(nextTick());
    EXPECT_EQ(window->description("Check1"), shows + " COM1 (/dev/ttyS0): no such device");
}

// A library without STATUS tells no condition: no tooltip, the design's
// descriptions, grayed or not.
TEST_F(WindowContract, ALibraryWithoutStatusShowsNoConditionAnywhere)
{
    fakeport::library().inputs = {2, 2, 2, 2};
    ASSERT_TRUE(window->load());
    window->show();
    ASSERT_TRUE(nextTick());
    EXPECT_EQ(window->state("Check1"), CheckState::Grayed);
    for (const design::Control& control : design::controls) {
        EXPECT_EQ(window->tip(control.name), "") << control.name;
        EXPECT_EQ(window->description(control.name), control.description) << control.name;
    }
    EXPECT_EQ(count("STATUS"), 0);
}

TEST_F(WindowContract, ClosingClosesThePortOnceAndNothingMoreReachesIt)
{
    ASSERT_TRUE(window->load());
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->shown());
    EXPECT_EQ(count("CLOSECOM"), 1);
    EXPECT_FALSE(window->failed());
    // Timer1 went with the window: no tick follows.
    const auto calls = fakeport::library().calls;
    pumpFor(design::timerInterval * 3 / 2);
    EXPECT_EQ(fakeport::library().calls, calls);
}

// An error ends the program wherever it comes from: it is shown once, the
// window goes, and the port is not unloaded after it.
enum class When { AtLoad, InATick, AtUnload };

struct ErrorCase {
    const char* name;
    When when;
    const char* shown;  // a part of the message the user reads
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

const ErrorCase errorCases[] = {
    {"AtLoad", When::AtLoad, "Cannot load the Port library (libFakePort.so)"},
    {"InATick", When::InATick, "entry point RI "},
    {"AtUnload", When::AtUnload, "entry point CLOSECOM "},
};

class WindowError : public WindowContract, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(WindowError, IsShownOnceAndTheWindowGoesWithoutUnloading)
{
    const ErrorCase& c = GetParam();
    switch (c.when) {
    case When::AtLoad: loader.loadFails = true; break;
    case When::InATick: loader.missing = {"RI"}; break;
    case When::AtUnload: loader.missing = {"CLOSECOM"}; break;
    }

    const bool loaded = window->load();
    EXPECT_EQ(loaded, c.when != When::AtLoad);
    if (loaded) {
        window->show();
        if (c.when == When::InATick)
            ASSERT_TRUE(window->pumpUntil([this] { return !window->shown(); }, 5s));
        else
            EXPECT_TRUE(window->close());
    }
    EXPECT_TRUE(window->failed());
    EXPECT_FALSE(window->shown());
    if (c.when == When::InATick) {
        EXPECT_EQ(count("CTS"), 1);
    }

    // Time for a second message or another tick: neither comes, and
    // closing now is not refused and does not unload.
    const auto calls = fakeport::library().calls;
    pumpFor(design::timerInterval * 3 / 2);
    EXPECT_EQ(fakeport::library().calls, calls);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(count("CLOSECOM"), 0);

    const auto messages = window->messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].title, design::title);
    EXPECT_NE(messages[0].text.find(c.shown), std::string::npos) << messages[0].text;
}

INSTANTIATE_TEST_SUITE_P(Errors, WindowError, ::testing::ValuesIn(errorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
