// A window held in memory, for driving the handlers without any toolkit:
// the check states of its seven boxes and every error it was asked to show.
#pragma once

#include "Window.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace monitor {

class MemoryWindow final : public Window {
public:
    [[nodiscard]] std::int16_t checkState(Box box) const override { return states[index(box)]; }
    void setCheckState(Box box, std::int16_t state) override { states[index(box)] = state; }
    void showError(std::string_view message) override { errors.emplace_back(message); }

    std::array<std::int16_t, 7> states{};  // Check1..Check7
    std::vector<std::string> errors;

private:
    static std::size_t index(Box box) { return static_cast<std::size_t>(box) - 1; }
};

}  // namespace monitor
