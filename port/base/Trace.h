// Failures are silent to the caller, which checks no result; PORT_TRACE=1
// makes each one visible as a line on stderr. Successful calls are never
// traced. A failure that repeats at every tick is written once, and once
// more with its count when the port's condition changes.
#pragma once

#include "Platform.h"

#include "InplaceVector.h"
#include "Text.h"

#include <chrono>
#include <cstddef>
#include <string_view>

namespace port {

// Whether PORT_TRACE is 1. Read at each failure, not once, so that a failure
// costs a getenv and a successful call costs nothing.
bool tracing();

// `text` with each control character written as an escape (\n, \r, \t,
// else \xHH, a C1 control in UTF-8 as its two bytes), so that a trace line
// stays one line and cannot steer the terminal, whatever a path holds.
// Nothing else is escaped: Windows paths keep their backslashes as they are.
Text escapeControls(std::string_view text);

// The lines written while one condition of the port lasts, and how often
// each came.
class Repeats {
public:
    using Clock = std::chrono::steady_clock;

    // `now` is the platform's clock, or a test's.
    explicit Repeats(Clock::time_point (*now)()) : now_(now) {}

    // Whether `line` is to be written: the first time while the condition
    // lasts, not again.
    bool first(std::string_view line);

    // Lines kept at most; past them, the oldest is let go, its count lost.
    static constexpr std::size_t limit = 32;

    // The condition ends: each line that came more than once, with its count
    // and how long since it first came ("... (failed 37 times in 37 s)").
    // Forgets them all.
    InplaceVector<Text, limit> end();

private:
    struct Seen {
        Text line;
        unsigned count = 0;
        Clock::time_point since{};
    };

    Clock::time_point (*now_)();
    InplaceVector<Seen, limit> seen_;
};

// "Port: DEVICE: WHAT: REASON", REASON being the system's text for `error`;
// no reason when `error` is 0, no device when `device` is empty. All of it
// goes through escapeControls(). A line already written while the port's
// condition lasts is only counted.
void traceFailure(std::string_view device, std::string_view what, ErrorCode error = 0);

// The port's condition has changed: writes the count of each failure that
// repeated.
void endRepeatedFailures();

// "Port: TEXT" on stderr, through escapeControls(), whatever PORT_TRACE
// says: for what the library tells once in the process's life (a ports
// file's problems). Every line of the library on stderr is written here or
// by traceFailure().
void tellOnStderr(std::string_view text);

}  // namespace port
