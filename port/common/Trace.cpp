#include "Trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace port {

bool tracing()
{
    const char* value = std::getenv("PORT_TRACE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

void traceFailure(std::string_view device, std::string_view what, ErrorCode error)
{
    if (!tracing()) return;
    std::string line = "Port: ";
    if (!device.empty()) line.append(device).append(": ");
    line.append(what);
    if (error != 0) line.append(": ").append(platform::reason(error));
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace port
