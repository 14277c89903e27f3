// Where the Windows library finds the ports file: the user's roaming
// application data folder.
#include "PortsFile.h"

#include <cstdlib>

namespace port::platform {

PortsFiles portsFiles()
{
    const char* appData = std::getenv("APPDATA");
    if (appData == nullptr || appData[0] == '\0') return {};
    return {join(appData, "\\Vorlan\\ports.ini")};
}

}  // namespace port::platform
