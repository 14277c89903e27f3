// libFuzzer target for the two parsers of the names a user gives a port:
// the ports file and the rfc2217:// URL. Besides running clean under the
// sanitizers, a name that a file gives must be one written in it, whole and
// trimmed; a file never yields more problems than are kept; and a URL that
// is accepted must be in range and parse again, written back, to itself.
#include "Platform.h"
#include "PortsFile.h"
#include "RemoteUrl.h"
#include "Settings.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// What the parsers' library needs of a platform, which no parse reaches.
namespace port::platform {
PortsFiles portsFiles() { return {}; }
Text reason(ErrorCode) { return {}; }
std::chrono::steady_clock::time_point now() { return {}; }
}  // namespace port::platform

namespace {

void check(bool holds)
{
    if (!holds) std::abort();
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void checkPortsFile(std::string_view text, unsigned number)
{
    const port::PortNames parsed = port::parsePortNames(text, "ports", number);
    check(parsed.problems.size() <= port::maxPortsFileProblems);
    const std::string_view name = parsed.name;
    if (name.empty() || parsed.name.cut()) return;
    check(text.find(name) != std::string_view::npos);
    check(name.find('\n') == std::string_view::npos);
    check(!blank(name.front()) && !blank(name.back()));
}

void checkUrl(std::string_view text)
{
    const auto url = port::parseRemoteUrl(text);
    if (!url) return;
    check(!url->host.empty() && url->port >= 1 && url->port <= 65535);
    const bool ipv6 = url->host.view().find(':') != std::string_view::npos;
    const port::Text written = ipv6 ? port::join("rfc2217://[", url->host, "]:", url->port)
                                    : port::join("rfc2217://", url->host, ':', url->port);
    const auto again = port::parseRemoteUrl(written);
    check(again && *again == *url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const unsigned number = 1 + data[0] % port::maxPortNumber;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    checkPortsFile(text, number);
    checkUrl(text);
    return 0;
}
