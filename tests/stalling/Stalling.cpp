// A Port library one of whose calls does not return until the test lets it
// go, as a third-party library's OPENCOM that hangs, or a read of a device
// that never answers, would: for the tests of how the programs end when a
// signal comes while a call is under way. It touches no device; every other
// call returns at once, and the inputs read off.
//
// PORT_LOG=FILE appends each call to FILE as one line when the call begins
// ("OPENCOM COM1,1200,N,8,1", "DTR 1", "CTS"...), so that a test sees which
// call is under way, and whether a call that the program should have made
// after it came.
// PORT_STALL=NAME makes the first call of that entry point wait in an open
// of the FIFO that PORT_STALL_FIFO names until a writer opens it: a
// blocking open, which a signal caught with SA_RESTART does not end;
// PORT_STALL=exit stalls the library's own end as the process exits.
#include <Port.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void record(std::string_view call, std::string_view argument = {})
{
    const char* path = std::getenv("PORT_LOG");
    if (path == nullptr || *path == '\0') return;
    if (std::FILE* log = std::fopen(path, "a")) {
        std::fwrite(call.data(), 1, call.size(), log);
        if (!argument.empty()) {
            std::fputc(' ', log);
            std::fwrite(argument.data(), 1, argument.size(), log);
        }
        std::fputc('\n', log);
        std::fclose(log);
    }
}

void stallIfChosen(std::string_view call)
{
    static bool stalled = false;  // the entry points are called from one thread
    const char* chosen = std::getenv("PORT_STALL");
    const char* fifo = std::getenv("PORT_STALL_FIFO");
    if (stalled || chosen == nullptr || fifo == nullptr || call != chosen) return;
    stalled = true;
    if (const int letGo = open(fifo, O_RDONLY); letGo >= 0) close(letGo);
}

void called(std::string_view call, std::string_view argument = {})
{
    record(call, argument);
    stallIfChosen(call);
}

void output(std::string_view call, int16_t on) { called(call, on != 0 ? "1" : "0"); }

int16_t input(std::string_view call)
{
    called(call);
    return PORT_LINE_OFF;
}

// Destroyed as the process exits, as a library's own objects are.
struct OwnEnd {
    ~OwnEnd() { stallIfChosen("exit"); }
} ownEnd;

}  // namespace

extern "C" {

PORT_EXPORT int16_t PORT_CALL OPENCOM(const char* settings)
{
    called("OPENCOM", settings != nullptr ? settings : "(null)");
    return 1;
}
PORT_EXPORT void PORT_CALL CLOSECOM(void) { called("CLOSECOM"); }
PORT_EXPORT void PORT_CALL DTR(int16_t on) { output("DTR", on); }
PORT_EXPORT void PORT_CALL RTS(int16_t on) { output("RTS", on); }
PORT_EXPORT void PORT_CALL TXD(int16_t on) { output("TXD", on); }
PORT_EXPORT int16_t PORT_CALL CTS(void) { return input("CTS"); }
PORT_EXPORT int16_t PORT_CALL DSR(void) { return input("DSR"); }
PORT_EXPORT int16_t PORT_CALL DCD(void) { return input("DCD"); }
PORT_EXPORT int16_t PORT_CALL RI(void) { return input("RI"); }

}  // extern "C"
