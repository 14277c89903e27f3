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

struct GivenName {
    std::string name;
    std::string namedBy;
};

// What names COMn's device: PORT_COMn (the environment wins), else the
// first ports file that names it; empty when neither does.
GivenName givenName(unsigned number)
{
    if (const char* value = variable(number)) return {value, "PORT_COM" + std::to_string(number)};
    if (auto configured = configuredName(number)) return {std::move(configured->name), std::move(configured->file)};
    return {};
}

}  // namespace

std::string devicePath(unsigned number)
{
    std::string name = givenName(number).name;
    if (name.empty()) return platform::devicePath(number);
    if (isUrl(name)) return name;
    return platform::namedDevice(name);
}

std::string namedBy(unsigned number) { return givenName(number).namedBy; }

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
