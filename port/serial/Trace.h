// Failures are silent to the caller, which checks no result; PORT_TRACE=1
// makes each one visible as a line on stderr. Successful calls are never
// traced.
#pragma once

#include <string_view>

namespace serial {

// "Port: <device>: <what>: <strerror(error)>"; no error text when `error`
// is 0, no device when `device` is empty.
void traceFailure(std::string_view device, std::string_view what, int error = 0);

}  // namespace serial
