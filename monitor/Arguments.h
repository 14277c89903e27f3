// The programs take no arguments: the port is named in the environment
// (PORT_COMn), never on the command line, so that a device named there by
// habit is not silently replaced by COMn's default. The rule and its texts,
// for both front ends.
#pragma once

#include "ErrorText.h"

#include <cstddef>
#include <string_view>

namespace monitor {

enum class Invocation { Run, Help, Version, Refused };

// What the arguments after the program's name ask for: nothing (run), only
// --help, only --version, or anything else (refused). The toolkit's own
// arguments are taken out before.
template <typename Char>
Invocation invocation(std::size_t count, const Char* const* arguments)
{
    const auto is = [](const Char* argument, std::string_view option) {
        for (const char c : option)
            if (*argument++ != static_cast<Char>(c)) return false;
        return *argument == Char{};
    };
    if (count == 0) return Invocation::Run;
    if (count == 1 && is(arguments[0], "--help")) return Invocation::Help;
    if (count == 1 && is(arguments[0], "--version")) return Invocation::Version;
    return Invocation::Refused;
}

// One line without its newline: how to name the port, for --help and for
// refused arguments, with this system's form of setting a variable.
portlib::ErrorText usage(std::string_view program, std::wstring_view settings);

// "PROGRAM VERSION".
portlib::ErrorText versionLine(std::string_view program, std::string_view version);

}  // namespace monitor
