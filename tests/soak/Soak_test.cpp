// A million ticks through the real handlers, the real binding and the
// loopback plug loaded by the real loader: the plug keeps answering, and no
// tick allocates or grows the process. In the sanitizer build LeakSanitizer
// checks at exit that nothing leaked.
#include "AllocationCount.h"
#include "LineMonitor.h"
#include "Loader.h"
#include "Module1.h"

#include "MemoryWindow.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>

namespace {


using Boxes = monitor::MemoryWindow;
using monitor::Line;

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST(Soak, AMillionTicksNeitherAllocateNorGrowAndThePlugKeepsAnswering)
{
    portlib::SystemLoader loader;
    portlib::Module1 port(loader);
    Boxes boxes;
    monitor::LineMonitor handlers(port, boxes, L"COM1,1200,N,8,1", "ostrel1");
    ASSERT_TRUE(handlers.load());

    // Each tick drives the outputs from three bits of its number; the plug
    // shows them on the inputs at the next tick: RTS on CTS, DTR on DSR and
    // DCD, TXD on RI.
    auto drive = [&boxes](unsigned tick) {
        const auto bit = [tick](unsigned n) { return static_cast<monitor::CheckState>((tick >> n) & 1U); };
        boxes.setCheckState(Line::Txd, bit(0));
        boxes.setCheckState(Line::Dtr, bit(1));
        boxes.setCheckState(Line::Rts, bit(2));
    };
    unsigned tick = 0;
    for (; tick < 10'000; ++tick) {  // binds every entry point, warms the caches
        drive(tick);
        handlers.tick();
    }

    const long residentBefore = residentKiB();
    const std::uint64_t allocationsBefore = allocations::count();
    unsigned wrong = 0;
    for (const unsigned last = tick + 1'000'000; tick < last; ++tick) {
        const auto driven = boxes.states;
        drive(tick);
        handlers.tick();
        const bool looped = boxes.checkState(Line::Cts) == driven[monitor::lineIndex(Line::Rts)] &&
                            boxes.checkState(Line::Dsr) == driven[monitor::lineIndex(Line::Dtr)] &&
                            boxes.checkState(Line::Dcd) == driven[monitor::lineIndex(Line::Dtr)] &&
                            boxes.checkState(Line::Ri) == driven[monitor::lineIndex(Line::Txd)];
        if (!looped) ++wrong;
    }
    const std::uint64_t allocated = allocations::count() - allocationsBefore;
    const long residentAfter = residentKiB();
    handlers.unload();

    EXPECT_EQ(wrong, 0U);
    EXPECT_EQ(allocated, 0U);
    ASSERT_GT(residentBefore, 0);
    // Slack for pages touched for the first time (the sanitizers' shadow and
    // fake stacks among them); a single byte kept per tick would be 1000 KiB.
    EXPECT_LE(residentAfter - residentBefore, 512) << residentBefore << " KiB before, " << residentAfter
                                                  << " KiB after";
}

}  // namespace
