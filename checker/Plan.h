// What the checker asks of a Port library: its entry points, and the runs
// (probes) that call them, each in a child process of its own so that a
// crash or a call that never returns ends only that run. Both sides read
// the same plan: the checker to know what a run will call, the child to
// make the calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace checker {

enum class Entry { OPENCOM, CLOSECOM, DTR, RTS, TXD, CTS, DSR, DCD, RI, STATUS };

inline constexpr std::array allEntries{Entry::OPENCOM, Entry::CLOSECOM, Entry::DTR, Entry::RTS, Entry::TXD,
                                       Entry::CTS,     Entry::DSR,      Entry::DCD, Entry::RI,  Entry::STATUS};

const char* nameOf(Entry entry);
bool isInput(Entry entry);
bool isOutput(Entry entry);
// The bytes of arguments that a __stdcall entry point takes off the stack,
// as its decorated name says (OPENCOM@4).
int argumentBytes(Entry entry);
// The longest the call may take (Port.h).
long limitMs(Entry entry);

// The size of the buffer the tool hands STATUS (monitor::statusCapacity).
inline constexpr int toolStatusSize = 512;

struct Step {
    Entry entry;
    std::int16_t level = 0;  // for an output line
    int statusSize = 0;      // for STATUS
    bool nullText = false;   // STATUS with no buffer at all
    int refresh = 0;         // 1 on within the refreshes, 0 outside them
    // Where in the library's life the call is made, for the messages:
    // "before OPENCOM", "after CLOSECOM", "a second time", or empty.
    const char* context = "";
};

struct Probe {
    std::string name;
    std::vector<Step> steps;
    // Whether the calls are timed against the bounds: only the refreshes,
    // made as the tool makes them.
    bool timed = false;
    // Only looks the entry points up.
    bool exportsOnly = false;
};

// Every run, in the order they are made: the entry points, the refreshes
// as the tool makes them, STATUS at several sizes, OPENCOM twice, then each
// call alone before OPENCOM and after CLOSECOM.
std::vector<Probe> probes(int refreshes);

// "CTS() in refresh 2", "STATUS(text, 1)", "DTR(1) after CLOSECOM".
std::string described(const Step& step);

}  // namespace checker
