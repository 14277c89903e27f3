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
    if (value != nullptr && isUrl(value)) return value;
    return platform::devicePath(number);
}

std::unique_ptr<Device> openDevice(const std::string& path, const Settings& settings)
{
    if (!isUrl(path)) return platform::open(path, settings);
    std::string problem;
    const auto url = parseRemoteUrl(path, problem);
    if (!url) {
        traceFailure(path, "not a usable URL: " + problem);
        return nullptr;
    }
    return rfc2217::open(path, *url, settings);
}

}  // namespace port
