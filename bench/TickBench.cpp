// The cost of one line poll: LineMonitor::tick against the loopback plug,
// bound through the real loader, driven directly many times. Under callgrind
// only the loop is counted, so the instructions per tick are the total over
// the number of ticks. The same loop of the seven bare library calls is the
// reference. Heap allocations in the loop are counted in either mode.
//
//   vorlan_bench_tick handler|bare TICKS
//
// Prints "ticks N" and "allocations N". LD_LIBRARY_PATH names the plug.
#include "AllocationCount.h"
#include "LineMonitor.h"
#include "Loader.h"
#include "Module1.h"

#include "MemoryWindow.h"

#include <Port.h>

#include <valgrind/callgrind.h>

#include <dlfcn.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {


// Check boxes held in memory: the handler's own cost, without a toolkit's.
using Boxes = monitor::MemoryWindow;

template <typename Function>
Function entryPoint(void* library, const char* name)
{
    void* address = dlsym(library, name);
    if (address == nullptr) {
        std::fprintf(stderr, "libPort.so lacks %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<Function>(address);
}

// What the handler does, as seven direct calls through cached addresses.
struct BareCalls {
    explicit BareCalls(void* library)
        : cts(entryPoint<PORT_INPUT_FN>(library, "CTS")),
          dsr(entryPoint<PORT_INPUT_FN>(library, "DSR")),
          dcd(entryPoint<PORT_INPUT_FN>(library, "DCD")),
          ri(entryPoint<PORT_INPUT_FN>(library, "RI")),
          txd(entryPoint<PORT_OUTPUT_FN>(library, "TXD")),
          dtr(entryPoint<PORT_OUTPUT_FN>(library, "DTR")),
          rts(entryPoint<PORT_OUTPUT_FN>(library, "RTS"))
    {
    }
    PORT_INPUT_FN cts, dsr, dcd, ri;
    PORT_OUTPUT_FN txd, dtr, rts;
};

// Keeps the inputs' results alive, as the handler's boxes do.
volatile std::int16_t sink;

}  // namespace

int main(int argc, char* argv[])
{
    long ticks = 0;
    const std::string_view mode = argc == 3 ? argv[1] : "";
    if ((mode != "handler" && mode != "bare") ||
        std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), ticks).ec != std::errc{} || ticks <= 0) {
        std::fprintf(stderr, "usage: %s handler|bare TICKS\n", argv[0]);
        return 2;
    }

    portlib::SystemLoader loader;
    portlib::Module1 port(loader);
    Boxes boxes;
    monitor::LineMonitor handlers(port, boxes, L"COM1,1200,N,8,1", "ostrel1");
    if (!handlers.load() || !handlers.tick()) return 2;  // binds every entry point
    // TXD and RTS on, DTR off: the plug's inputs then read 1, 0, 0, 1.
    boxes.setCheckState(monitor::Line::Txd, monitor::CheckState::Checked);
    boxes.setCheckState(monitor::Line::Rts, monitor::CheckState::Checked);
    void* library = dlopen("libPort.so", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) {
        std::fprintf(stderr, "libPort.so is not loaded: %s\n", dlerror());
        return 2;
    }
    const BareCalls bare(library);

    const std::uint64_t before = allocations::count();
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_TOGGLE_COLLECT;
    if (mode == "handler") {
        for (long i = 0; i < ticks; ++i) handlers.tick();
    } else {
        for (long i = 0; i < ticks; ++i) {
            sink = bare.cts();
            sink = bare.dsr();
            sink = bare.dcd();
            sink = bare.ri();
            bare.txd(1);
            bare.dtr(0);
            bare.rts(1);
        }
    }
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_STOP_INSTRUMENTATION;
    const std::uint64_t allocated = allocations::count() - before;

    using enum monitor::CheckState;
    if (mode == "handler" &&
        boxes.states != decltype(boxes.states){Checked, Unchecked, Unchecked, Checked, Checked, Unchecked, Checked}) {
        std::fprintf(stderr, "the plug did not loop the outputs back\n");
        return 1;
    }
    handlers.unload();
    std::printf("ticks %ld\nallocations %llu\n", ticks, static_cast<unsigned long long>(allocated));
    return 0;
}
