// The address of a remote serial port, "rfc2217://host:port", parsed
// strictly. Pure, so that it can be tested on its own.
#pragma once

#include "Result.h"
#include "Text.h"

#include <cstddef>
#include <string_view>

namespace port {

struct RemoteUrl {
    Text host;  // a name, an IPv4 address, or an IPv6 address without its brackets
    unsigned port = 0;
    bool operator==(const RemoteUrl&) const = default;
};

// The longest text taken as a URL; a host name has at most 253 characters.
inline constexpr std::size_t maxUrlLength = 280;

// Whether `text` is meant as a URL rather than a device path: it has "://".
bool isUrl(std::string_view text);

// The host and port of `text`, or an error whose `what` says what is wrong: another scheme, an empty or malformed host,
// a port missing, not a number, out of 1..65535 or with a leading 0, anything after the port, a user or password before
// '@', a text too long.
Result<RemoteUrl> parseRemoteUrl(std::string_view text);

}  // namespace port
