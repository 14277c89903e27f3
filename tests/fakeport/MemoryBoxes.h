// Check boxes held in memory, for driving the handlers without any window.
#pragma once

#include "CheckBoxes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace fakeport {

class MemoryBoxes final : public monitor::CheckBoxes {
public:
    [[nodiscard]] std::int16_t checkState(monitor::Box box) const override { return states[index(box)]; }
    void setCheckState(monitor::Box box, std::int16_t state) override { states[index(box)] = state; }

    std::array<std::int16_t, 7> states{};  // Check1..Check7

private:
    static std::size_t index(monitor::Box box) { return static_cast<std::size_t>(box) - 1; }
};

}  // namespace fakeport
