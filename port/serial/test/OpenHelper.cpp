// Another program on the port: opens it with the settings in argv[1], prints
// OPENCOM's result, and holds the port until its stdin ends. It then returns
// without CLOSECOM, as the tool does when it stops on an error.
#include "TestSupport.h"

#include <unistd.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) return 64;
    std::printf("%d\n", serialtest::openCom(argv[1]));
    std::fflush(stdout);
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
