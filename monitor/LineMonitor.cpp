#include "LineMonitor.h"

#include "SystemText.h"

#include "LineTable.h"

#include <cstdio>

namespace monitor {

bool LineMonitor::load()
{
    if (ended()) return false;
    // No DTR after a failed OPENCOM: the binding then calls nothing more.
    port_.OPENCOM(settings_);
    port_.DTR(1);
    return reached();
}

bool LineMonitor::tick()
{
    if (ended()) return false;
    for (const InputLine& line : inputLines) {
        const std::int16_t state = (port_.*line.read)();
        if (!reached()) return false;
        window_.setCheckState(line.line, shownState(state));
    }
    for (const OutputLine& line : outputLines) {
        (port_.*line.drive)(drivenLevel(window_.checkState(line.line)));
        if (!reached()) return false;
    }
    return true;
}

void LineMonitor::unload()
{
    if (ended()) return;
    unloaded_ = true;
    port_.CLOSECOM();
    reached();
}

bool LineMonitor::fail()
{
    failed_ = true;
    const std::string_view message = port_.error().view();
    // One line, whatever the operating system's text holds.
    std::fputs(forStderr(message).c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    window_.showError(message);
    return false;
}

}  // namespace monitor
