// What every Port library needs to answer STATUS: the texts that do not
// depend on a device, and the copy into the caller's buffer. Pure and free
// of allocation, so that the loopback plug shares it with the serial
// libraries and stays small.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace port {

// Before OPENCOM, after CLOSECOM.
inline constexpr std::string_view noPortOpen = "No port is open";

// After an OPENCOM whose settings string is malformed: these two around the
// string given, quoted, or "(none)" when there was none.
inline constexpr std::string_view badSettingsBefore = "No port is open: the settings ";
inline constexpr std::string_view badSettingsAfter =
    " are not of the form COMn,baud,parity,data,stop, e.g. COM1,1200,N,8,1";

// STATUS's copy: the parts, one after another, into `out` as a
// NUL-terminated string of at most `size` bytes, cut before a UTF-8
// character that does not fit whole. Gives the bytes written before the
// NUL; 0, writing nothing, when `out` is null or `size` < 1.
std::int16_t writeStatus(std::initializer_list<std::string_view> parts, char* out, std::int16_t size);

}  // namespace port
