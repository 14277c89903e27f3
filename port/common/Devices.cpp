#include "Devices.h"

#include "PortsFile.h"
#include "RemoteUrl.h"
#include "Rfc2217.h"
#include "Trace.h"

#include <cstdlib>

namespace port {

std::string devicePath(unsigned number)
{
    const std::string variable = "PORT_COM" + std::to_string(number);
    const char* value = std::getenv(variable.c_str());
    std::string name = value != nullptr && *value != '\0' ? std::string(value) : configuredName(number).value_or("");
    if (name.empty()) return platform::devicePath(number);
    if (isUrl(name)) return name;
    return platform::namedDevice(name);
}

std::unique_ptr<Device> openRemote(const std::string& url, const Settings& settings)
{
    std::string problem;
    const auto parsed = parseRemoteUrl(url, problem);
    if (!parsed) {
        traceFailure(url, "not a usable URL: " + problem);
        return nullptr;
    }
    return rfc2217::open(url, *parsed, settings);
}

}  // namespace port
