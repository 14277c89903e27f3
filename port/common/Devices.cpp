/*
 * Finds the device that a port number stands for and opens the remote ones. portDevice() takes a
 * name from the environment or else the ports files, and falls back to the platform's own device.
 * openRemote() parses a URL and hands the parts to the RFC 2217 client.
 */
#include "Devices.h"

#include "PortsFile.h"
#include "RemoteUrl.h"
#include "Rfc2217.h"
#include "Trace.h"

#include <cstdlib>

namespace port {

namespace {

Text variableName(unsigned number) { return join("PORT_COM", number); }

const char* variable(unsigned number)
{
    const char* value = std::getenv(variableName(number).c_str());
    // An empty variable counts as not set, so the ports files are asked next.
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// What names COMn's device: PORT_COMn (the environment wins), else the
// first ports file that names it; the name is empty when neither does.
PortDevice givenName(unsigned number)
{
    if (const char* value = variable(number)) return {value, variableName(number)};
    if (auto configured = configuredName(number)) return {configured->name, configured->file};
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

Result<std::unique_ptr<Device>> openRemote(const Text& url, const Settings& settings)
{
    auto parsed = parseRemoteUrl(url);
    if (!parsed) {
        traceFailure(url, "not a usable URL: " + parsed.error().what);
        return parsed.error();
    }
    auto device = rfc2217::open(url, *parsed, settings);
    // A null device is turned into an error, so a caller that gets a result has a device.
    if (!device) return Error{0, "out of memory"};
    return device;
}

}  // namespace port
