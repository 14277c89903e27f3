#include "PortDevice.h"

#include "PortsFile.h"
#include "RemoteUrl.h"
#include "Rfc2217.h"
#include "Trace.h"

#include <cstdlib>

namespace port {

namespace {

Text variableName(unsigned number) { return join("PORT_COM", number); }

// Trimmed as a ports file's name is: a blank one is none.
std::string_view variable(unsigned number)
{
    const char* value = std::getenv(variableName(number).c_str());
    return value != nullptr ? trimmed(value) : std::string_view();
}

// What names COMn's device: PORT_COMn (the environment wins), else the
// first ports file that names it; the name is empty when neither does.
PortDevice givenName(unsigned number)
{
    if (const std::string_view value = variable(number); !value.empty()) return {value, variableName(number)};
    auto configured = configuredName(number);
    if (!configured) return {};
    if (!configured->broken.empty()) {
        const Text where = configured->brokenLine != 0
                               ? join(configured->file, ", line ", configured->brokenLine, ": ", configured->broken)
                               : join(configured->file, ": ", configured->broken);
        return {{}, configured->file, Status{Condition::BrokenPortsFile, 0, where}};
    }
    return {configured->name, configured->file};
}

}  // namespace

PortDevice portDevice(unsigned number)
{
    PortDevice given = givenName(number);
    if (given.broken) return given;
    if (given.path.empty())
        given.path = platform::devicePath(number);
    else if (!isUrl(given.path))
        given.path = platform::namedDevice(given.path);
    return given;
}

Result<std::unique_ptr<Device>> openRemote(const Text& url, const Settings& settings)
{
    auto parsed = parseRemoteUrl(url);
    if (!parsed) {
        traceFailure(url, "not a usable URL: " + parsed.error().what);
        return parsed.error();
    }
    return rfc2217::open(url, *parsed, settings);
}

}  // namespace port
