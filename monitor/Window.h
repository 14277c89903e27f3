// The monitor window as its handlers see it: a check state per box, whatever
// toolkit draws it, and the one place where an error that ends the program
// is shown.
#pragma once

#include <cstdint>
#include <string_view>

namespace monitor {

enum class Box { Check1 = 1, Check2, Check3, Check4, Check5, Check6, Check7 };

// Check states, as the window stores them.
inline constexpr std::int16_t Unchecked = 0;
inline constexpr std::int16_t Checked = 1;
inline constexpr std::int16_t Grayed = 2;

// What a user's click on a box makes of it: checked from unchecked or
// grayed, unchecked from checked. A click never grays a box.
constexpr std::int16_t clickedState(std::int16_t state) { return state == Checked ? Unchecked : Checked; }

class CheckBoxes {
public:
    // Unchecked, Checked or Grayed.
    [[nodiscard]] virtual std::int16_t checkState(Box box) const = 0;
    // Called only with Unchecked, Checked or Grayed.
    virtual void setCheckState(Box box, std::int16_t state) = 0;

protected:
    ~CheckBoxes() = default;
};

// Implemented by each front end's window.
class Window : public CheckBoxes {
public:
    // The first error that a handler met, which ends the program: the
    // window stops Timer1 and shows the text to the user. Called at most
    // once; the handler that met the error then returns false, and the
    // window closes.
    virtual void showError(std::string_view message) = 0;

protected:
    ~Window() = default;
};

}  // namespace monitor
