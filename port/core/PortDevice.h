// Which device COMn is: a URL in PORT_COMn (or in a ports file) names a
// remote port, anything else is the platform's device as the platform names
// it.
#pragma once

#include "Condition.h"
#include "Platform.h"
#include "Result.h"

#include "Text.h"

#include <memory>
#include <optional>

namespace port {

// COMn's device, and what named it.
struct PortDevice {
    // What PORT_COMn names, when set and not blank (its blanks around the
    // name are not part of it), else what the ports files name COMn
    // (PortsFile.h): a URL as it stands, a device in the platform's form
    // (platform::namedDevice). Else the platform's own device for COMn
    // (platform::devicePath). Empty when `broken`.
    Text path = {};
    // What named it, as the user would change it: "PORT_COMn", or the ports
    // file's path; empty when neither did.
    Text namedBy = {};
    // When the ports file that was to name the device cannot (it cannot be
    // read, or its line for COMn is refused): the port's condition
    // (Condition::BrokenPortsFile). No device is to be opened then, not
    // even the platform's own for COMn, which may be another's or the
    // console.
    std::optional<Status> broken = {};
};

// Reads the environment and the ports files once for both.
PortDevice portDevice(unsigned number);

// The remote port that `url` names; for a bad URL, traced, the error whose
// `what` says what is wrong with it.
Result<std::unique_ptr<Device>> openRemote(const Text& url, const Settings& settings);

}  // namespace port
