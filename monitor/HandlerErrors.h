// What a window does with an error that one of its handlers raised: it
// reports the error once and the program ends, as a program ends on an error
// that nobody traps. Shared by the front ends so that they report alike.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace monitor {

// Runs `handler` and gives the text of any error it raised, so that no
// error escapes into the toolkit's event loop.
template <typename Handler>
std::optional<std::string> errorFrom(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "An unexpected error ended the program.";
    }
    return std::nullopt;
}

// Writes the error's text to stderr as one line.
void printErrorLine(const std::string& message);

}  // namespace monitor
