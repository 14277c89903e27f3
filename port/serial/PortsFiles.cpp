// Where the Linux library finds the ports files: the user's, in the XDG
// configuration folder, before the system's.
#include "PortsFile.h"

#include <cstdlib>

namespace port::platform {

PortsFiles portsFiles()
{
    PortsFiles files;
    // The XDG rule: a relative XDG_CONFIG_HOME is ignored, as if unset.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (config != nullptr && config[0] == '/')
        (void)files.try_push_back(join(config, "/vorlan/ports"));
    else if (home != nullptr && home[0] == '/')
        (void)files.try_push_back(join(home, "/.config/vorlan/ports"));
    (void)files.try_push_back("/etc/vorlan/ports");
    return files;
}

}  // namespace port::platform
