// Failures are silent to the caller, which checks no result; PORT_TRACE=1
// makes each one visible as a line on stderr. Successful calls are never
// traced.
#pragma once

#include "Platform.h"

#include <string>
#include <string_view>

namespace port {

// Whether PORT_TRACE is 1. Read at each failure, not once, so that a failure
// costs a getenv and a successful call costs nothing.
bool tracing();

// `text` with each control character written as an escape (\n, \r, \t,
// else \xHH), so that a trace line stays one line whatever a path holds.
// Nothing else is escaped: Windows paths keep their backslashes as they are.
std::string escapeControls(std::string_view text);

// "Port: DEVICE: WHAT: REASON", REASON being the system's text for `error`;
// no reason when `error` is 0, no device when `device` is empty. All of it
// goes through escapeControls().
void traceFailure(std::string_view device, std::string_view what, ErrorCode error = 0);

}  // namespace port
