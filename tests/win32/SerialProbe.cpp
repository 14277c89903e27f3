// Drives the Port.dll beside it as the programs do, through Module1, for the
// tests that watch a port from outside: opens with the settings given as the
// argument, prints what it reads, reads and drives the lines again at each
// line of its input, and closes when its input ends. A line "exit" ends it
// without CLOSECOM, as the programs end when they stop on an error.
#include "Loader.h"
#include "Module1.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: serial_probe SETTINGS\n");
        return 2;
    }
    portlib::SystemLoader loader;
    portlib::Module1 port(loader);
    const std::string settings = argv[1];
    std::printf("OPENCOM %d\n", port.OPENCOM(std::wstring(settings.begin(), settings.end())));
    const auto poll = [&port] {
        std::printf("inputs %d %d %d %d\n", port.CTS(), port.DSR(), port.DCD(), port.RI());
        std::fflush(stdout);
        port.TXD(0);
        port.DTR(1);
        port.RTS(1);
    };
    poll();
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "exit") return 0;
        poll();
    }
    port.CLOSECOM();
    std::printf("closed\n");
    return 0;
}
