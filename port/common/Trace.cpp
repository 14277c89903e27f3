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

std::string escapeControls(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            escaped += c;
            continue;
        }
        switch (c) {
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default: escaped.append("\\x").append(1, hex[byte >> 4]).append(1, hex[byte & 0xf]);
        }
    }
    return escaped;
}

void traceFailure(std::string_view device, std::string_view what, ErrorCode error)
{
    if (!tracing()) return;
    std::string text;
    if (!device.empty()) text.append(device).append(": ");
    text.append(what);
    if (error != 0) text.append(": ").append(platform::reason(error));
    const std::string line = "Port: " + escapeControls(text) + '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace port
