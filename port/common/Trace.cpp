/*
 * Writes failures to stderr when PORT_TRACE is 1, a repeated line only once until the condition
 * changes. traceFailure() builds the line and asks the shared `repeats` whether it is new.
 * endRepeatedFailures(), which ComPort::setStatus() calls on a new status, writes how often the
 * repeated lines came and forgets them all.
 */
#include "Trace.h"

#include "Platform.h"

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

bool Repeats::first(std::string_view line)
{
    for (Seen& seen : seen_)
        if (seen.line == line) {
            ++seen.count;
            return false;
        }
    // A full list drops its oldest line together with its count, so that line is written as new if
    // it comes again.
    if (seen_.size() == limit) seen_.erase(seen_.begin());
    seen_.push_back({std::string(line), 1, now_()});
    return true;
}

std::vector<std::string> Repeats::end()
{
    std::vector<std::string> counted;
    const auto now = now_();
    for (const Seen& seen : seen_) {
        // A line seen once was already written by its first(), so a count would only say it twice.
        if (seen.count < 2) continue;
        const auto seconds = std::chrono::round<std::chrono::seconds>(now - seen.since).count();
        counted.push_back(seen.line + " (failed " + std::to_string(seen.count) + " times in " +
                          std::to_string(seconds) + " s)");
    }
    seen_.clear();
    return counted;
}

namespace {

// Never destroyed: the connection's destructor, at exit, ends the repeats.
Repeats& repeats = *new Repeats(platform::now);

void write(const std::string& line)
{
    const std::string text = line + '\n';
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

void traceFailure(std::string_view device, std::string_view what, ErrorCode error)
{
    if (!tracing()) return;
    std::string text;
    if (!device.empty()) text.append(device).append(": ");
    text.append(what);
    if (error != 0) text.append(": ").append(platform::reason(error));
    const std::string line = "Port: " + escapeControls(text);
    if (repeats.first(line)) write(line);
}

void endRepeatedFailures()
{
    if (!tracing()) {
        // Lines noted before tracing was turned off are dropped unwritten; kept, they would be
        // counted into a later condition.
        repeats.end();
        return;
    }
    for (const std::string& line : repeats.end()) write(line);
}

}  // namespace port
