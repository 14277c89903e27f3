#include "LineMonitor.h"

#include "LineTable.h"

#include <cstdio>
#include <exception>

namespace monitor {

bool LineMonitor::load()
{
    return guarded([this] {
        port_.OPENCOM(settings_);
        port_.DTR(1);
    });
}

bool LineMonitor::tick()
{
    return guarded([this] {
        for (const InputLine& line : inputLines)
            window_.setCheckState(line.box, shownState((port_.*line.read)()));
        for (const OutputLine& line : outputLines)
            (port_.*line.drive)(drivenLevel(window_.checkState(line.box)));
    });
}

void LineMonitor::unload()
{
    guarded([this] {
        unloaded_ = true;
        port_.CLOSECOM();
    });
}

template <typename Handler>
bool LineMonitor::guarded(Handler&& handler)
{
    if (failed_ || unloaded_) return false;
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        fail(error.what());
    } catch (...) {
        fail("An unexpected error ended the program.");
    }
    return false;
}

void LineMonitor::fail(const std::string& message)
{
    failed_ = true;
    // One line, whatever the operating system's text holds.
    std::string line = message;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    window_.showError(message);
}

}  // namespace monitor
