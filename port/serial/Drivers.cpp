// Lines that a tty driver answers for in TIOCMGET without being able to read
// them, and the driver of a device as sysfs names it.
#include "LinuxDevice.h"

#include <string_view>
#include <system_error>

namespace serial {
namespace {

struct UnreadableLine {
    std::string_view driver;
    port::Input line;
    // What a device of the driver is, as the texts name it.
    const char* through;
};

// Only what the driver's source shows. cdc_acm (drivers/usb/class/cdc-acm.c):
// the USB CDC class reports DCD, DSR and RI in its SERIAL_STATE notification
// and has no bit for CTS, so acm_tty_tiocmget ORs TIOCM_CTS into every
// answer: CTS reads on whatever the wire says.
constexpr UnreadableLine unreadableLines[] = {
    {"cdc_acm", port::Input::CTS, "this USB CDC device"},
};

}  // namespace

std::string driverOf(const std::filesystem::path& sysfs, unsigned major, unsigned minor)
{
    std::error_code error;
    const auto driver = std::filesystem::canonical(
        sysfs / "dev/char" / (std::to_string(major) + ":" + std::to_string(minor)) / "device/driver", error);
    return error ? std::string() : driver.filename().string();
}

const char* unreadableThrough(std::string_view driver, port::Input line)
{
    for (const UnreadableLine& entry : unreadableLines)
        if (entry.driver == driver && entry.line == line) return entry.through;
    return nullptr;
}

}  // namespace serial
