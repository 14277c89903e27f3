#include "Devices.h"

#include "RemoteUrl.h"
#include "Rfc2217.h"
#include "Trace.h"

#include <cstdlib>

namespace port {

std::string devicePath(unsigned number)
{
    const std::string variable = "PORT_COM" + std::to_string(number);
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr || *value == '\0') return platform::devicePath(number);
    if (isUrl(value)) return value;
    return platform::namedDevice(value);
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
