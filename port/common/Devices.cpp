#include "Devices.h"

#include "PortsFile.h"
#include "RemoteUrl.h"
#include "Rfc2217.h"
#include "Trace.h"

#include <cstdlib>

namespace port {

namespace {

const char* variable(unsigned number)
{
    const std::string name = "PORT_COM" + std::to_string(number);
    const char* value = std::getenv(name.c_str());
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// What names COMn's device: PORT_COMn (the environment wins), else the
// first ports file that names it; the name is empty when neither does.
PortDevice givenName(unsigned number)
{
    if (const char* value = variable(number)) return {value, "PORT_COM" + std::to_string(number)};
    if (auto configured = configuredName(number)) return {std::move(configured->name), std::move(configured->file)};
    return {};
}

}  // namespace

PortDevice portDevice(unsigned number)
{
    PortDevice given = givenName(number);
    if (given.path.empty())
        given.path = platform::devicePath(number);
    else if (!isUrl(given.path))
        given.path = platform::namedDevice(given.path);
    return given;
}

Result<std::unique_ptr<Device>> openRemote(const std::string& url, const Settings& settings)
{
    auto parsed = parseRemoteUrl(url);
    if (!parsed) {
        traceFailure(url, "not a usable URL: " + parsed.error().what);
        return parsed.error();
    }
    return rfc2217::open(url, *parsed, settings);
}

}  // namespace port
