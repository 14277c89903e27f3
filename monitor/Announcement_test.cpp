// Which changes a screen reader is told of, and in which words.
#include "Announcement.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using monitor::announced;
using monitor::announcement;
using monitor::CheckState;
using monitor::Line;

TEST(Announcement, NamesTheLineAndWhatItsBoxNowShows)
{
    // One row read in all three states, so that swapped texts show up; the loop below checks only
    // how each text starts.
    EXPECT_EQ(announcement(Line::Dsr, CheckState::Checked), "DSR on");
    EXPECT_EQ(announcement(Line::Dsr, CheckState::Unchecked), "DSR off");
    EXPECT_EQ(announcement(Line::Dsr, CheckState::Grayed), "DSR unknown");
    // All twelve pairs must start with the line's own name and a space, so a table row out of step
    // with lineIndex fails here.
    for (const Line line : {Line::Cts, Line::Dsr, Line::Dcd, Line::Ri})
        for (const CheckState state : {CheckState::Unchecked, CheckState::Checked, CheckState::Grayed})
            EXPECT_TRUE(announcement(line, state).starts_with(std::string(monitor::lineName(line)) + " "));
    // An output line gets an empty view before the table, which has rows for the four inputs only,
    // is indexed.
    EXPECT_EQ(announcement(Line::Dtr, CheckState::Checked), "");
}

TEST(Announcement, OnlyAnInputsChangeAwayFromTheFocus)
{
    // The last three rows each fail just one of the three conditions in announced(), so dropping
    // any one of them breaks a row.
    const struct {
        Line line;
        CheckState shown, next;
        bool focused, announced;
    } cases[] = {
        {Line::Dsr, CheckState::Unchecked, CheckState::Checked, false, true},
        {Line::Dsr, CheckState::Checked, CheckState::Grayed, false, true},
        {Line::Ri, CheckState::Grayed, CheckState::Unchecked, false, true},
        {Line::Dsr, CheckState::Checked, CheckState::Checked, false, false},  // a refresh that changes nothing
        {Line::Dsr, CheckState::Checked, CheckState::Grayed, true, false},    // the box tells of it itself
        {Line::Dtr, CheckState::Unchecked, CheckState::Checked, false, false},  // the user's own click
    };
    for (const auto& c : cases)
        EXPECT_EQ(announced(c.line, c.shown, c.next, c.focused), c.announced)
            << monitor::lineName(c.line) << " " << int(c.shown) << "->" << int(c.next) << " focused " << c.focused;
}

}  // namespace
