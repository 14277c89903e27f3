// What a screen reader is told when an input line changes on its own: the
// line's name and what its box now shows, in words, for a user whose focus
// is elsewhere. The box that has the focus tells of its change itself,
// through its own state, and is not announced twice.
#pragma once

#include "Window.h"

#include <algorithm>
#include <array>
#include <span>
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

// Whether a change of the port's condition to `condition` is announced:
// when it comes at a refresh that changed no input box. A line that changed
// and came back between two refreshes leaves its box as it was, and only
// the condition tells of it; a box that changed is announced itself, and
// the condition is then in its description.
constexpr bool conditionAnnounced(bool anInputChanged, std::string_view condition)
{
    return !anInputChanged && !condition.empty();
}

// `text` as a screen reader is to say it, in `out`: a ";" reads out as
// "semi" at Orca's default punctuation level, so it becomes a ",".
inline std::string_view spokenForm(std::string_view text, std::span<char> out)
{
    const std::size_t length = std::min(text.size(), out.size());
    for (std::size_t i = 0; i < length; ++i) out[i] = text[i] == ';' ? ',' : text[i];
    return {out.data(), length};
}

}  // namespace monitor
