#include "Devices.h"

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

}  // namespace

std::string devicePath(unsigned number)
{
    const char* value = variable(number);
    if (value == nullptr) return platform::devicePath(number);
    if (isUrl(value)) return value;
    return platform::namedDevice(value);
}

bool named(unsigned number) { return variable(number) != nullptr; }

std::unique_ptr<Device> openRemote(const std::string& url, const Settings& settings, std::string& problem)
{
    const auto parsed = parseRemoteUrl(url, problem);
    if (!parsed) {
        traceFailure(url, "not a usable URL: " + problem);
        return nullptr;
    }
    return rfc2217::open(url, *parsed, settings);
}

}  // namespace port
