// A window held in memory, for driving the handlers without any toolkit:
// the check state of each line's box, and every condition and error it was
// asked to show.
#pragma once

#include "Window.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace monitor {

class MemoryWindow final : public Window {
public:
    [[nodiscard]] CheckState checkState(Line line) const override { return states[lineIndex(line)]; }
    void setCheckState(Line line, CheckState state) override { states[lineIndex(line)] = state; }
    void showStatus(std::string_view condition) override { statuses.emplace_back(condition); }
    void announce(std::string_view text) override { announcements.emplace_back(text); }
    void showError(std::string_view message) override { errors.emplace_back(message); }

    std::array<CheckState, allLines.size()> states{};  // in the order of allLines
    std::vector<std::string> statuses;
    std::vector<std::string> announcements;
    std::vector<std::string> errors;
};

}  // namespace monitor
