/*
 * Builds the texts that go with the arguments: the record variable's name, the usage line and the
 * version line. The first two cut the port's name out of the settings with one helper, so the port
 * in the help is the one whose record variable is set. Each function returns its text by value and
 * keeps no state between calls.
 */
#include "Arguments.h"

#include <Port.h>

namespace monitor {
namespace {

// "COM1" from "COM1,1200,N,8,1", in ASCII as the settings are.
portlib::ErrorText portName(std::wstring_view settings)
{
    portlib::ErrorText name;
    for (const wchar_t c : settings) {
        // A character past 0x7F ends the name as a comma does, so the narrowing cast below loses
        // nothing. Settings that are empty or start with a comma give an empty name.
        if (c == L',' || c > 0x7F) break;
        const char ascii = static_cast<char>(c);
        name += std::string_view(&ascii, 1);
    }
    return name;
}

}  // namespace

portlib::ErrorText recordVariable(std::wstring_view settings, bool replace)
{
    return portlib::ErrorText("PORT_", portName(settings), replace ? PORT_RECORD_REPLACE_SUFFIX : PORT_RECORD_SUFFIX);
}

portlib::ErrorText usage(std::string_view program, std::wstring_view settings)
{
    const portlib::ErrorText port = portName(settings);
    portlib::ErrorText line("usage: ", program,
                            " [--record FILE|FOLDER | --record-replace FILE]; name the port in the environment: ");
#ifdef _WIN32
    line += portlib::ErrorText("set PORT_", port, "=COM7, then ", program);
#else
    line += portlib::ErrorText("PORT_", port, "=/dev/ttyUSB0 ", program);
#endif
    line += portlib::ErrorText("; --record keeps every change of the lines in a new VCD file, or in a new ", port,
                               "-YYYYMMDD-HHMMSS.vcd in FOLDER, for GTKWave, PulseView or sigrok-cli; "
                               "--record-replace may replace FILE");
    return line;
}

portlib::ErrorText versionLine(std::string_view program, std::string_view version)
{
    return portlib::ErrorText(program, " ", version);
}

}  // namespace monitor
