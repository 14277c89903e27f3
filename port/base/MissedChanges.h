// The changes of a line that came and went between two reads of it, found
// from the transitions that the system counts. The box shows the level at
// each read; what happened in between would be lost without this.
#pragma once

#include "Platform.h"

#include <array>
#include <cstdint>

namespace port {

// How many times at least a line changed and changed back, given that the
// system counted `transitions` changes of it since the last read and that
// its level now is the same as then (`sameLevel`) or not. A count may take
// every change (a UART's CTS, DSR and DCD), merge changes that came faster
// than it looked (a UART's latched delta bits, Windows' event flags) or take
// one edge per pulse (a UART's trailing-edge RI): in every case the line
// made at least `transitions` changes, an even number when its level is the
// same, an odd one when not; this is the fewest round trips that allows.
constexpr unsigned roundTrips(std::uint32_t transitions, bool sameLevel)
{
    return static_cast<unsigned>((static_cast<std::uint64_t>(transitions) + (sameLevel ? 1 : 0)) / 2);
}

class MissedChanges {
public:
    // `on`: the line's level as read now; `transitions`: the system's count
    // of its changes so far, taken after the level (a change between the two
    // then shows as a change, not as a round trip). Gives the round trips
    // since the last call for the line, 0 at the first, and keeps both for
    // the next.
    unsigned take(Input line, bool on, std::uint32_t transitions)
    {
        Seen& seen = seen_[static_cast<std::size_t>(line)];
        const unsigned missed = seen.known ? roundTrips(since(seen.transitions, transitions), on == seen.on) : 0;
        seen = {true, on, transitions};
        return missed;
    }

    // The changes counted from `before` to `now`. A count lower than the
    // last has wrapped when counting on reaches it in fewer than 2^31
    // changes; else it would take more changes between two reads than any
    // line makes: the count was reset (its driver reloaded, its adapter
    // enumerated again) and has counted from zero since.
    static constexpr std::uint32_t since(std::uint32_t before, std::uint32_t now)
    {
        const std::uint32_t onwards = now - before;
        return onwards < 0x80000000U ? onwards : now;
    }

private:
    struct Seen {
        bool known = false;
        bool on = false;
        std::uint32_t transitions = 0;
    };
    std::array<Seen, inputCount> seen_{};
};

}  // namespace port
