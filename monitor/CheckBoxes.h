// The seven check boxes of the monitor window, as the handlers see them:
// a check state per box, whatever toolkit draws it.
#pragma once

#include <cstdint>

namespace monitor {

enum class Box { Check1 = 1, Check2, Check3, Check4, Check5, Check6, Check7 };

// Check states, as the window stores them.
inline constexpr std::int16_t Unchecked = 0;
inline constexpr std::int16_t Checked = 1;
inline constexpr std::int16_t Grayed = 2;

// Implemented by each front end's window.
class CheckBoxes {
public:
    // Unchecked, Checked or Grayed.
    [[nodiscard]] virtual std::int16_t checkState(Box box) const = 0;
    // Called only with Unchecked, Checked or Grayed.
    virtual void setCheckState(Box box, std::int16_t state) = 0;

protected:
    ~CheckBoxes() = default;
};

}  // namespace monitor
