#include "LineMonitor.h"

#include "LineTable.h"

namespace monitor {

void LineMonitor::load()
{
    port_.OPENCOM(settings_);
    port_.DTR(1);
}

void LineMonitor::tick()
{
    for (const InputLine& line : inputLines)
        boxes_.setCheckState(line.box, shownState((port_.*line.read)()));
    for (const OutputLine& line : outputLines)
        (port_.*line.drive)(drivenLevel(boxes_.checkState(line.box)));
}

void LineMonitor::unload() { port_.CLOSECOM(); }

}  // namespace monitor
