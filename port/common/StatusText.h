// What every Port library needs to answer STATUS: the texts that do not
// depend on a device, and the copy into the caller's buffer. Pure, so that
// the loopback plug shares it with the serial libraries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace port {

// Before OPENCOM, after CLOSECOM.
inline constexpr std::string_view noPortOpen = "No port is open";

// After an OPENCOM whose settings string is malformed (`given` is null when
// there was none).
std::string badSettingsText(const char* given);

// STATUS's copy: `text` into `out` as a NUL-terminated string of at most
// `size` bytes, cut before a UTF-8 character that does not fit whole.
// Gives the bytes written before the NUL; 0, writing nothing, when `out` is
// null or `size` < 1.
std::int16_t writeStatus(std::string_view text, char* out, std::int16_t size);

}  // namespace port
