// Another program on the port: opens it with the settings in argv[1], prints
// OPENCOM's result and what STATUS says on one line, and holds the port
// until its stdin ends. It then returns without CLOSECOM, as the tool does
// when it stops on an error.
#include "TestSupport.h"

#include <Port.h>

#include <unistd.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) return 64;
    const int opened = serialtest::openCom(argv[1]);
    char status[512];
    STATUS(status, sizeof status);
    std::printf("%d %s\n", opened, status);
    std::fflush(stdout);
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) > 0) {}
    return 0;
}
