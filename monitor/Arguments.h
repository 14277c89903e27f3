// The programs take no argument but a record's path: the port is named in
// the environment (PORT_COMn), never on the command line, so that a device
// named there by habit is not silently replaced by COMn's default. The rule
// and its texts, for both front ends.
#pragma once

#include "ErrorText.h"

#include <cstddef>
#include <string_view>

namespace monitor {

enum class Invocation { Run, Help, Version, Refused };

template <typename Char>
struct Request {
    Invocation invocation = Invocation::Run;
    // The path after --record or --record-replace; null for no record.
    const Char* record = nullptr;
    bool replace = false;  // --record-replace: the file may be replaced
};

// What the arguments after the program's name ask for: nothing, or a record
// (--record PATH, --record-replace PATH), to run; only --help, only
// --version; or anything else (refused). The toolkit's own arguments are
// taken out before.
template <typename Char>
Request<Char> request(std::size_t count, const Char* const* arguments)
{
    const auto is = [](const Char* argument, std::string_view option) {
        for (const char c : option)
            if (*argument++ != static_cast<Char>(c)) return false;
        return *argument == Char{};
    };
    if (count == 0) return {};
    if (count == 1 && is(arguments[0], "--help")) return {Invocation::Help};
    if (count == 1 && is(arguments[0], "--version")) return {Invocation::Version};
    if (count == 2 && arguments[1][0] != Char{}) {
        if (is(arguments[0], "--record")) return {Invocation::Run, arguments[1], false};
        if (is(arguments[0], "--record-replace")) return {Invocation::Run, arguments[1], true};
    }
    return {Invocation::Refused};
}

// The variable that asks the port's library for the record, and the one
// for the other kind, which the program clears: "PORT_COM1_RECORD" or
// "PORT_COM1_RECORD_REPLACE".
portlib::ErrorText recordVariable(std::wstring_view settings, bool replace);

// One line without its newline: the arguments and how to name the port, for
// --help and for refused arguments, with this system's form of setting a
// variable.
portlib::ErrorText usage(std::string_view program, std::wstring_view settings);

// "PROGRAM VERSION".
portlib::ErrorText versionLine(std::string_view program, std::string_view version);

}  // namespace monitor
