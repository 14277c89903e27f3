#include "LineMonitor.h"

#include "SystemText.h"

#include "Announcement.h"
#include "LineTable.h"

#include <cstdio>

namespace monitor {
namespace {

// One line on stderr, whatever the text holds, after "program: " when a
// program is named.
void writeLine(std::string_view program, std::string_view text)
{
    // Not fprintf: in the Windows programs it brings mingw's own printf in.
    if (!program.empty()) {
        std::fwrite(program.data(), 1, program.size(), stderr);
        std::fputs(": ", stderr);
    }
    // One line, whatever the text holds, in the locale's encoding.
    std::fputs(portlib::forStderr(text).c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

bool LineMonitor::load()
{
    if (ended()) return false;
    // DTR whatever OPENCOM returns: a port that did not open shows at the
    // first tick. Only an OPENCOM that did not reach the library keeps DTR
    // from it, as the binding then calls nothing more.
    port_.OPENCOM(settings_);
    port_.DTR(1);
    // The window is not up yet: the condition it opens with is no news.
    return reached() && readStatus(true);
}

bool LineMonitor::tick()
{
    if (ended()) return false;
    bool anInputChanged = false;
    for (const InputLine& line : inputLines) {
        const std::int16_t state = (port_.*line.read)();
        if (!reached()) return false;
        anInputChanged = anInputChanged || window_.checkState(line.line) != shownState(state);
        window_.setCheckState(line.line, shownState(state));
    }
    if (!readStatus(anInputChanged)) return false;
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
    const std::string_view message = port_.reached().error().view();
    writeLine({}, message);
    window_.showError(message);
    return false;
}

bool LineMonitor::readStatus(bool anInputChanged)
{
    const std::string_view condition = port_.STATUS(reading_);
    if (!reached()) return false;
    if (condition == std::string_view(told_.data(), toldLength_)) return true;
    condition.copy(told_.data(), condition.size());
    toldLength_ = condition.size();
    window_.showStatus(condition);
    if (conditionAnnounced(anInputChanged, condition)) window_.announce(spokenForm(condition, spoken_));
    // A library that stops telling its condition leaves nothing to write.
    if (!condition.empty()) writeLine(program_, condition);
    return true;
}

}  // namespace monitor
