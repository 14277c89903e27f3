// Where the Windows library finds the ports file: the user's roaming
// application data folder.
#include "PortsFile.h"

#include <cstdlib>

namespace port::platform {

std::vector<std::string> portsFiles()
{
    const char* appData = std::getenv("APPDATA");
    if (appData == nullptr || appData[0] == '\0') return {};
    return {std::string(appData) + "\\Vorlan\\ports.ini"};
}

}  // namespace port::platform
