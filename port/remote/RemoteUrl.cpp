/*
 * Takes a remote port's URL apart into host and port number, or says in words why it cannot. The
 * parser consumes the text from the left: scheme, host (a name or a bracketed IPv6 address),
 * colon, port. Each step returns at its first failure, so later steps rely on what earlier ones
 * established. Nothing is looked up here.
 */
#include "RemoteUrl.h"

#include <algorithm>
#include <cctype>

namespace port {
namespace {

constexpr std::string_view scheme = "rfc2217://";

bool isNameCharacter(char c)
{
    // The ctype functions are undefined for negative values, which a plain char may hold for
    // non-ASCII bytes, hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

bool isIpv6Character(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.'; }

bool sameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

Error fail(const Text& why) { return Error{0, why}; }

}  // namespace

bool isUrl(std::string_view text) { return text.find("://") != std::string_view::npos; }

Result<RemoteUrl> parseRemoteUrl(std::string_view text)
{
    if (text.size() > maxUrlLength) return fail(join("longer than ", maxUrlLength, " characters"));
    if (!sameLetters(head(text, scheme.size()), scheme)) return fail("not an rfc2217:// URL");
    std::string_view rest = tail(text, scheme.size());
    // Checked before the host is split off: in "user:pw@host:23" the first colon would end the
    // host at "user", and the error would blame the port.
    if (rest.find('@') != std::string_view::npos)
        return fail("a user name or password (before '@') cannot be given: RFC 2217 has no login");

    RemoteUrl url;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return fail("no ] after the IPv6 address");
        // close counts the '[' too: in "[::1]:23" it is 4, and the address has 3 characters.
        const std::string_view address = head(tail(rest, 1), close - 1);
        if (address.empty() || !std::all_of(address.begin(), address.end(), isIpv6Character))
            return fail("not an IPv6 address in [ ]");
        url.host = address;
        rest.remove_prefix(close + 1);
    } else {
        // An IPv6 address without brackets fails: "fe80::1" gives host "fe80" and port ":1", which
        // is not a number.
        const auto colon = rest.find(':');
        const std::string_view name = head(rest, colon);
        if (name.empty()) return fail("no host");
        if (!std::all_of(name.begin(), name.end(), isNameCharacter))
            return fail("the host has characters other than letters, digits, '-', '.' and '_'");
        url.host = name;
        rest.remove_prefix(name.size());
    }

    if (rest.empty() || rest.front() != ':') return fail("no :port after the host");
    rest.remove_prefix(1);
    if (rest.empty()) return fail("no port after the ':'");
    // Also refuses anything after the port, such as a trailing '/'.
    if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fail("the port is not a number");
    if (rest.size() > 1 && rest.front() == '0') return fail("the port begins with a 0");
    // Five digits at most keep the sum below within 99999, so it cannot overflow.
    if (rest.size() > 5 || rest == "0") return fail("the port is not in 1..65535");
    unsigned port = 0;
    for (const char c : rest) port = port * 10 + static_cast<unsigned>(c - '0');
    if (port > 65535) return fail("the port is not in 1..65535");
    url.port = port;
    return url;
}

}  // namespace port
