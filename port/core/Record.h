// A record of every change of the port's seven lines while the program
// runs, for someone hunting a fault that comes and goes: a Value Change
// Dump (IEEE 1364 VCD), the format that PulseView, sigrok-cli and GTKWave
// open, one signal per line, unknown as x.
//
// It is made here, in the library, rather than in the program: the library
// sees every request with the device's own answer (an output the device
// refused is unknown, not the box's state), the device's condition, and the
// counts of changes that came and went between two refreshes, which no
// entry point carries. The program asks for it by PORT_COMn_RECORD (a new
// file, or a folder to make one in) or PORT_COMn_RECORD_REPLACE (a file
// that may be replaced), which its --record and --record-replace set.
//
// Each change is written when it is seen, with no buffer in between, so a
// crash or a pulled plug loses nothing already seen. A record that cannot
// be made or written says so once in the port's condition, and the port
// goes on without it.
#pragma once

#include "Platform.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

namespace port {

// The variables that ask for COMn's record.
Text recordVariable(unsigned number);
Text replaceVariable(unsigned number);

// The name of a record made in a folder: "COM1-20270104-235959.vcd".
Text recordFileName(unsigned number, const TimeOfDay& time);

class Record {
public:
    // `now` gives the time; tests give their own clock.
    explicit Record(std::chrono::steady_clock::time_point (*now)() = platform::now) : now_(now) {}

    // Starts COMn's record when its variables ask for one, its header saying
    // what the port is (`port`, the port's condition in words). A record of
    // the same port goes on.
    void start(unsigned number, std::string_view port);

    // Ends the record: its last time closes the last states.
    void stop();

    // A line as the entry points give it: 0 off, 1 on, anything else
    // unknown. Written only when it differs from the line's last state.
    void input(Input line, std::int16_t state);
    void output(Output line, std::int16_t state);

    // An input that changed and changed back `times` times since its last
    // read, as counted; nothing when its changes since were timed (timed()),
    // else at moments the system does not give: said in the notes, since
    // inventing the times would show pulses that never were.
    void missed(Input line, unsigned times);

    // Changes of the inputs that the system timed as they came, each at its
    // time.
    void timed(const TimedChanges& changes);

    // Whether a record is being written.
    bool active() const { return file_ != nullptr; }

    // The port's condition when it changes, in the notes: it says why lines
    // went unknown. Also looks whether the file is still there.
    void condition(std::string_view text);

    // What the port's condition says of the record: where it goes, or why
    // there is none; empty when none was asked for.
    const Text& note() const { return note_; }

private:
    // The seven lines in the order that the record lists them.
    static constexpr std::size_t lineCount = 7;
    using TimePoint = std::chrono::steady_clock::time_point;
    void change(std::size_t signal, std::int16_t state, TimePoint at);
    // Writes `bytes` at `at` (after the time, when it is a new one; never
    // before the last time written), or as they are; a failure ends the
    // record, said once.
    void write(std::string_view bytes, TimePoint at);
    void write(std::string_view bytes) { write(bytes, now_()); }
    void put(std::string_view bytes);
    void fail(std::string_view why);

    TimePoint (*now_)();
    std::unique_ptr<platform::RecordFile> file_;
    unsigned number_ = 0;
    Text path_;
    Text note_;
    Text condition_;
    TimePoint started_{};
    long long lastTime_ = 0;  // the last time written, in microseconds since started_
    std::array<char, lineCount> states_{};
    // Whether timed() gave changes of the input since its last read: a count
    // of them says nothing more. A device that starts timing may still miss
    // the changes of its first moments, which only the count has.
    std::array<bool, inputCount> timedSinceRead_{};
};

}  // namespace port
