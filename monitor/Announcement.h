// What a screen reader is told when an input line changes on its own: the
// line's name and what its box now shows, in words, for a user whose focus
// is elsewhere. The box that has the focus tells of its change itself,
// through its own state, and is not announced twice.
#pragma once

#include "Window.h"

#include <array>
#include <string_view>

namespace monitor {

// "DSR on", "DSR off", "DSR unknown".
constexpr std::string_view announcement(Line line, CheckState state)
{
    // Per input line, by CheckState: unchecked, checked, grayed.
    constexpr std::array<std::array<std::string_view, 3>, 4> texts{{
        {"CTS off", "CTS on", "CTS unknown"},
        {"DSR off", "DSR on", "DSR unknown"},
        {"DCD off", "DCD on", "DCD unknown"},
        {"RI off", "RI on", "RI unknown"},
    }};
    if (!isInput(line)) return {};
    return texts[lineIndex(line)][static_cast<std::size_t>(state)];
}

// Whether a box going from `shown` to `next` is announced: an input line
// that changed while its box does not have the focus. The outputs change
// only by the user's own click, and a refresh that changes nothing is no
// news.
constexpr bool announced(Line line, CheckState shown, CheckState next, bool focused)
{
    return isInput(line) && shown != next && !focused;
}

}  // namespace monitor
