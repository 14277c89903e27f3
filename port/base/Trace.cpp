/*
 * Turns failures into escaped lines on stderr and holds back repeats. traceFailure() builds and
 * escapes a line, then asks the one shared Repeats whether it is new before writing it.
 * endRepeatedFailures() writes the counted lines and empties that list, while tellOnStderr()
 * passes by both the switch and the list.
 */
#include "Trace.h"

#include "Platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace port {

bool tracing()
{
    const char* value = std::getenv("PORT_TRACE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

Text escapeControls(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    Text escaped;
    const auto escapeByte = [&escaped](unsigned char byte) {
        // High half first: byte 0x1b becomes \x1b.
        escaped.append("\\x").append(hex[byte >> 4]).append(hex[byte & 0xf]);
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        // A C1 control in UTF-8 (U+0080 to U+009F), which some terminals obey.
        if (byte == 0xc2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9f &&
            static_cast<unsigned char>(text[at + 1]) >= 0x80) {
            escapeByte(byte);
            escapeByte(static_cast<unsigned char>(text[++at]));
            continue;
        }
        // Compared as unsigned: where char is signed, bytes from 0x80 up would be negative and
        // UTF-8 text would be escaped.
        if (byte >= 0x20 && byte != 0x7f) {
            escaped += c;
            continue;
        }
        switch (c) {
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default: escapeByte(byte);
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
    // Makes room so that the push below fits. A line let go here counts as new when it comes
    // again.
    if (seen_.size() == limit) seen_.erase(seen_.begin(), seen_.begin() + 1);
    (void)seen_.try_push_back({Text(line), 1, now_()});
    return true;
}

InplaceVector<Text, Repeats::limit> Repeats::end()
{
    InplaceVector<Text, limit> counted;
    const auto now = now_();
    for (const Seen& seen : seen_) {
        // A line with count 1 was already told in full when it came.
        if (seen.count < 2) continue;
        const auto seconds = std::chrono::round<std::chrono::seconds>(now - seen.since).count();
        (void)counted.try_push_back(join(seen.line, " (failed ", seen.count, " times in ", seconds, " s)"));
    }
    seen_.clear();
    return counted;
}

namespace {

// Never destroyed: the connection's destructor, at exit, ends the repeats.
alignas(Repeats) unsigned char repeatsStorage[sizeof(Repeats)];
// Placement new into static storage registers no destructor to run at exit.
Repeats& repeats = *::new (repeatsStorage) Repeats(platform::now);

Text portLine(std::string_view text) { return "Port: " + escapeControls(text); }

void write(const Text& line)
{
    // The newline joins after the escaping, which would have turned it into a visible \n.
    std::fputs(join(line, '\n').c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

void traceFailure(std::string_view device, std::string_view what, ErrorCode error)
{
    if (!tracing()) return;
    Text text;
    if (!device.empty()) text.append(device).append(": ");
    text.append(what);
    if (error != 0) text.append(": ").append(platform::reason(error));
    const Text line = portLine(text);
    if (repeats.first(line)) write(line);
}

void endRepeatedFailures()
{
    if (!tracing()) {
        // Emptied even while tracing is off, so that old counts do not run on into the next
        // condition.
        repeats.end();
        return;
    }
    for (const Text& line : repeats.end()) write(line);
}

void tellOnStderr(std::string_view text) { write(portLine(text)); }

}  // namespace port
