// Drives the Port.dll beside it as the programs do, through Module1, for the
// tests that watch a port from outside: opens with the settings given as the
// argument, prints what it reads, reads and drives the lines again at each
// line of its input, and closes when its input ends. A line "exit" ends it
// without CLOSECOM, as the programs end when they stop on an error; a line
// "status" prints what STATUS says ("status TEXT"), "status -" from a library
// without it. With SERIAL_PROBE_STATUS=1 it also prints that right after
// OPENCOM, before the first read.
//
// "slowest" prints the longest that one call of the library has taken so
// far, in microseconds, and starts counting again. On Linux that is the
// calling thread's CPU time, which a busy machine's scheduling does not
// lengthen; on Windows, where a thread's times come in 15 ms steps, the
// time that passed.
#include "Loader.h"
#include "Module1.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::chrono::nanoseconds callClock()
{
#if defined(_WIN32)
    return std::chrono::steady_clock::now().time_since_epoch();
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
#endif
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: serial_probe SETTINGS\n");
        return 2;
    }
    portlib::SystemLoader loader;
    portlib::Module1 port(loader);
    // Optional, so looked up on its own.
    PORT_STATUS_FN status = nullptr;
    if (const portlib::Result<void*> library = loader.load())
        if (const portlib::Result<void*> found = loader.lookUp(*library, "STATUS"))
            status = reinterpret_cast<PORT_STATUS_FN>(*found);
    const std::string settings = argv[1];
    const auto printStatus = [status] {
        char text[512] = "-";
        if (status != nullptr) status(text, sizeof text);
        std::printf("status %s\n", text);
        std::fflush(stdout);
    };
    std::printf("OPENCOM %d\n", port.OPENCOM(std::wstring(settings.begin(), settings.end())));
    if (const char* atOpen = std::getenv("SERIAL_PROBE_STATUS"); atOpen != nullptr && std::string(atOpen) == "1")
        printStatus();
    std::chrono::nanoseconds slowest{};
    const auto timed = [&slowest](auto call) {
        const auto started = callClock();
        const auto result = call();
        slowest = std::max(slowest, callClock() - started);
        return result;
    };
    const auto poll = [&port, &timed](const std::string& outputs) {
        const int cts = timed([&] { return port.CTS(); });
        const int dsr = timed([&] { return port.DSR(); });
        const int dcd = timed([&] { return port.DCD(); });
        const int ri = timed([&] { return port.RI(); });
        std::printf("inputs %d %d %d %d\n", cts, dsr, dcd, ri);
        std::fflush(stdout);
        int dtr = 1;
        int rts = 1;
        int txd = 0;
        if (!outputs.empty()) std::istringstream(outputs) >> dtr >> rts >> txd;
        timed([&] { return port.TXD(static_cast<int16_t>(txd)), 0; });
        timed([&] { return port.DTR(static_cast<int16_t>(dtr)), 0; });
        timed([&] { return port.RTS(static_cast<int16_t>(rts)), 0; });
    };
    poll("");
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "exit") return 0;
        if (line == "status") {
            printStatus();
            continue;
        }
        if (line == "slowest") {
            std::printf("slowest %lld\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count()));
            std::fflush(stdout);
            slowest = {};
            continue;
        }
        poll(line);
    }
    port.CLOSECOM();
    std::printf("closed\n");
    return 0;
}
