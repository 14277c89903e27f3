// Drives the Port.dll beside it as the programs do, through Module1, for the
// tests that watch a port from outside: opens with the settings given as the
// argument, prints what it reads, reads and drives the lines again at each
// line of its input, and closes when its input ends. A line "exit" ends it
// without CLOSECOM, as the programs end when they stop on an error; a line
// "status" prints what STATUS says ("status TEXT"), "status -" from a library
// without it. With SERIAL_PROBE_STATUS=1 it also prints that right after
// OPENCOM, before the first read.
#include "Loader.h"
#include "Module1.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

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
    if (const portlib::LoadResult library = loader.load(); library.address != nullptr)
        status = reinterpret_cast<PORT_STATUS_FN>(loader.lookUp(library.address, "STATUS").address);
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
    const auto poll = [&port](const std::string& outputs) {
        std::printf("inputs %d %d %d %d\n", port.CTS(), port.DSR(), port.DCD(), port.RI());
        std::fflush(stdout);
        int dtr = 1;
        int rts = 1;
        int txd = 0;
        if (!outputs.empty()) std::istringstream(outputs) >> dtr >> rts >> txd;
        port.TXD(static_cast<int16_t>(txd));
        port.DTR(static_cast<int16_t>(dtr));
        port.RTS(static_cast<int16_t>(rts));
    };
    poll("");
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "exit") return 0;
        if (line == "status") {
            printStatus();
            continue;
        }
        poll(line);
    }
    port.CLOSECOM();
    std::printf("closed\n");
    return 0;
}
