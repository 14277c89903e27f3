#include "Record.h"

#include <Port.h>

#include "Condition.h"
#include "Trace.h"

namespace port {
namespace {

// The signals as the record lists them, each with its VCD identifier: the
// inputs in the order of a 9-pin connector's pins, then the outputs.
struct Signal {
    const char* name;
    char id;
};
constexpr std::array<Signal, 7> signals{{
    {"DCD", '!'},
    {"DSR", '"'},
    {"CTS", '#'},
    {"RI", '$'},
    {"TXD", '%'},
    {"DTR", '&'},
    {"RTS", '\''},
}};

constexpr std::size_t signalOf(Input line)
{
    switch (line) {
    case Input::DCD: return 0;
    case Input::DSR: return 1;
    case Input::CTS: return 2;
    case Input::RI: return 3;
    }
    return 0;
}

constexpr std::size_t signalOf(Output line)
{
    switch (line) {
    case Output::TXD: return 4;
    case Output::DTR: return 5;
    case Output::RTS: return 6;
    }
    return 4;
}

constexpr char valueOf(std::int16_t state) { return state == 0 ? '0' : state == 1 ? '1' : 'x'; }

// The record's notes are a string signal: GTKWave shows it as a trace of
// text, and libsigrok (sigrok-cli, PulseView) skips it, where a $comment
// after the header would end its reading of the file.
constexpr char notesId = '(';

// A comment's text may not hold "$end", which would end it early.
Text commentText(std::string_view text)
{
    Text safe;
    for (const char c : text) safe += c == '$' ? '_' : c;
    return safe;
}

// A string value is one word: blanks become '_', and no byte that ends a
// line or a token is left in it.
Text noteValue(std::string_view text)
{
    Text value = "s";
    for (const char c : text) value += static_cast<unsigned char>(c) <= ' ' ? '_' : c;
    return value + " " + notesId + "\n";
}

}  // namespace

Text recordVariable(unsigned number) { return join("PORT_COM", number, PORT_RECORD_SUFFIX); }
Text replaceVariable(unsigned number) { return join("PORT_COM", number, PORT_RECORD_REPLACE_SUFFIX); }

Text recordFileName(unsigned number, const TimeOfDay& time)
{
    return join("COM", number, '-', digits(time.year, 4), digits(time.month, 2), digits(time.day, 2), '-',
                digits(time.hour, 2), digits(time.minute, 2), digits(time.second, 2), ".vcd");
}

void Record::start(unsigned number, std::string_view port)
{
    if (file_ && number == number_) return;
    stop();
    note_.clear();
    number_ = number;
    const Text replace = platform::environment(replaceVariable(number).c_str());
    path_ = replace.empty() ? platform::environment(recordVariable(number).c_str()) : replace;
    if (path_.empty()) return;
    const TimeOfDay time = platform::localTime();
    if (replace.empty() && platform::isFolder(path_)) {
        const bool separated = path_.view().back() == '/' || path_.view().back() == '\\';
        path_ = join(path_, separated ? "" : "/", recordFileName(number, time));
    }
    if (path_.cut()) {
        note_ = "No record of the lines is made: the record's path is too long";
        return;
    }
    auto made = platform::createRecordFile(path_, !replace.empty());
    if (!made) {
        const ErrorCode error = made.error().code;
        note_ = join("No record of the lines is made: ", path_, ": ",
                     error != 0 ? platform::reason(error) : made.error().what);
        traceFailure(path_, "record not made", error);
        return;
    }
    file_ = std::move(*made);
    condition_.clear();
    note_ = join("Recording the lines to ", path_);
    put(join("$date ", digits(time.year, 4), '-', digits(time.month, 2), '-', digits(time.day, 2), ' ', clockText(time),
             " $end\n$version Vorlan Port library $end\n$timescale 1 us $end\n"));
    put(join("$comment COM", number, ": "));
    put(commentText(port));
    put(" $end\n$comment The notes say what the port's condition is, and how often a line changed and changed back "
        "where the system counts changes but does not time them $end\n");
    put(join("$scope module COM", number, " $end\n"));
    for (const Signal& signal : signals) put(join("$var wire 1 ", signal.id, ' ', signal.name, " $end\n"));
    put(join("$var string 1 ", notesId, " notes $end\n"));
    put("$upscope $end\n$enddefinitions $end\n");
    // Time 0 is the record's start: every line unknown until it is read or
    // driven.
    started_ = now_();
    lastTime_ = 0;
    Text unknown = "#0\n$dumpvars\n";
    for (const Signal& signal : signals) unknown += join('x', signal.id, '\n');
    put(unknown + "$end\n");
    states_.fill('x');
}

void Record::stop()
{
    if (!file_) return;
    write("");
    file_.reset();
}

void Record::input(Input line, std::int16_t state)
{
    timedSinceRead_[static_cast<std::size_t>(line)] = false;
    change(signalOf(line), state, now_());
}
void Record::output(Output line, std::int16_t state) { change(signalOf(line), state, now_()); }

void Record::change(std::size_t signal, std::int16_t state, TimePoint at)
{
    if (!file_) return;
    const char value = valueOf(state);
    if (states_[signal] == value) return;
    states_[signal] = value;
    write(join(value, signals[signal].id, '\n'), at);
}

void Record::timed(const TimedChanges& timed)
{
    for (const TimedChange& change : timed.changes) {
        if (!file_) return;
        timedSinceRead_[static_cast<std::size_t>(change.line)] = true;
        if (change.roundTrips > 0)
            write(noteValue(join(signals[signalOf(change.line)].name, " changed and changed back ", change.roundTrips,
                                 change.roundTrips == 1 ? " time" : " times",
                                 " just before this, faster than the system times each change")),
                  change.at);
        this->change(signalOf(change.line), change.on ? 1 : 0, change.at);
    }
    if (timed.untimed > 0 && file_)
        write(noteValue(join(timed.untimed,
                             " more changes of the inputs came before this than are timed: their "
                             "times are lost")));
}

void Record::missed(Input line, unsigned times)
{
    if (!file_ || times == 0 || timedSinceRead_[static_cast<std::size_t>(line)]) return;
    write(noteValue(join(signals[signalOf(line)].name, " changed and changed back ", times,
                         times == 1 ? " time" : " times",
                         " since its read before, at moments the system does not tell")));
}

void Record::condition(std::string_view text)
{
    if (!file_) return;
    if (!file_->stillThere()) {
        fail("the file was removed, or its folder");
        return;
    }
    if (condition_ == text) return;
    condition_ = text;
    write(noteValue(text));
}

// Every write starts at its time, so the file is whole after any of them.
void Record::write(std::string_view bytes, TimePoint at)
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(at - started_).count();
    Text chunk;
    if (elapsed > lastTime_) {
        chunk = join('#', static_cast<unsigned long long>(elapsed), '\n');
        lastTime_ = elapsed;
    }
    chunk += bytes;
    // libsigrok takes the last time in a file for the end of the capture,
    // and leaves out what changed at it: a record cut short (a crash, a full
    // disk) ends a microsecond after its last change.
    lastTime_ += 1;
    chunk += join('#', static_cast<unsigned long long>(lastTime_), '\n');
    put(chunk);
}

void Record::put(std::string_view bytes)
{
    if (!file_ || bytes.empty()) return;
    if (const auto written = file_->write(bytes); !written) fail(platform::reason(written.error().code));
}

void Record::fail(std::string_view why)
{
    const TimeOfDay time = platform::localTime();
    note_ = join("The record of the lines stopped at ", clockText(time), ": ", path_, ": ", why);
    traceFailure(path_, "record stopped", 0);
    file_.reset();
}

}  // namespace port
