// The child's side: loads the library, makes the calls of one run and
// reports each call before it is made ("call") and as it returns ("done"),
// so that the checker can tell which call crashed or never returned, and
// every breach it sees in what the calls give back.
#include "Platform.h"

#include "Loader.h"
#include "SystemText.h"

#include <Port.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace checker {
namespace {

// Bytes that a STATUS keeping to its size never writes, around the buffer.
constexpr std::size_t guardSize = 64;
constexpr unsigned char guardByte = 0xA5;

// Each breach once in a run, however many refreshes repeat it.
class Breaches {
public:
    // The key alone decides what counts as a repeat, so the text of the first breach under it is
    // the one told. It is reported at once and not gathered, so a crash later in the run does not
    // lose it.
    void add(const std::string& key, const std::string& text)
    {
        if (seen_.insert(key).second) report("breach " + text);
    }

private:
    std::set<std::string> seen_;
};

std::string escaped(std::string_view text) { return std::string(portlib::forStderr(text).view()); }

// The buffer is guard, text, guard: for a statusSize of 16 it has 144 bytes, with the text at 64
// and the second guard at 80. runProbe fills all of it with guardByte before the call, so a
// changed byte in a guard shows a write outside the text.
void judgeStatus(const Step& step, const std::string& call, std::int16_t count,
                 const std::vector<unsigned char>& buffer, Breaches& breaches)
{
    const auto size = static_cast<std::size_t>(step.statusSize);
    const unsigned char* text = buffer.data() + guardSize;
    const auto untouched = [](const unsigned char* from, std::size_t length) {
        return std::all_of(from, from + length, [](unsigned char byte) { return byte == guardByte; });
    };
    if (!untouched(buffer.data(), guardSize))
        breaches.add("before " + call, call + " wrote before the start of its buffer");
    if (!untouched(text + size, guardSize))
        breaches.add("past " + std::to_string(size),
                     call + " wrote past the end of its " + std::to_string(size) + "-byte buffer");
    // With no text or no room there is nowhere to put even a NUL, so only the count can be judged,
    // and it has to be 0.
    if (step.nullText || size == 0) {
        if (count != 0) breaches.add("count " + call, call + " returned " + std::to_string(count) + ", not 0");
        return;
    }
    // The search stops at the size, so a text without a NUL is not read on into the guard.
    // guardByte is not zero, so a STATUS that writes nothing is also found to have left no NUL.
    const auto* end = static_cast<const unsigned char*>(std::memchr(text, '\0', size));
    if (end == nullptr) {
        breaches.add("nul " + std::to_string(size),
                     call + " left no NUL within its " + std::to_string(size) + "-byte buffer");
        return;
    }
    const auto length = static_cast<std::size_t>(end - text);
    // The count leaves out the NUL: for "OK" it must be 2, and 3 is a breach. The key holds the
    // size, so a wrong count is told once for each buffer size.
    if (count < 0 || static_cast<std::size_t>(count) != length)
        breaches.add("count " + std::to_string(size),
                     call + " returned " + std::to_string(count) + " but wrote " + std::to_string(length) +
                         (length == 1 ? " byte" : " bytes") + " before the NUL: \"" +
                         escaped({reinterpret_cast<const char*>(text), length}) + "\"");
}

// The slowest call of each entry point in the timed run.
using Slowest = std::map<Entry, std::int64_t>;

// Limits are in milliseconds and times in microseconds, so the limit is multiplied by 1000; a call
// that takes exactly its limit passes. A time of 12345 is shown as "12.3".
void judgeTimes(const Slowest& slowest, int refreshes, Breaches& breaches)
{
    for (const auto& [entry, microseconds] : slowest) {
        const long limit = limitMs(entry);
        if (microseconds <= limit * 1000) continue;
        // The name is chosen by the limit's value, not by the entry point, so it is right only
        // while the two constants differ.
        const char* bound = limit == PORT_CALL_LIMIT_MS ? "PORT_CALL_LIMIT_MS" : "PORT_OPEN_LIMIT_MS";
        std::array<char, 32> taken{};
        std::snprintf(taken.data(), taken.size(), "%.1f", static_cast<double>(microseconds) / 1000.0);
        std::string text = std::string(nameOf(entry)) + " took " + taken.data() + " ms";
        if (entry != Entry::OPENCOM && entry != Entry::CLOSECOM)
            text += " at its slowest in " + std::to_string(refreshes) + " refreshes";
        text += ", more than " + std::to_string(limit) + " ms (" + bound + " in Port.h)";
        breaches.add(std::string("slow ") + nameOf(entry), text);
    }
}

// A negative count means that nothing was measured. An entry point without arguments, such as CTS,
// takes 0 bytes under either convention, so a __cdecl build shows only in those that have
// arguments.
void judgeConvention(Entry entry, const Called& called, Breaches& breaches)
{
    if (called.argumentBytesTaken < 0 || called.argumentBytesTaken == argumentBytes(entry)) return;
    breaches.add(std::string("convention ") + nameOf(entry),
                 std::string(nameOf(entry)) + " took " + std::to_string(called.argumentBytesTaken) + " of its " +
                     std::to_string(argumentBytes(entry)) +
                     " bytes of arguments off the stack: it is built __cdecl, not __stdcall; declare the entry "
                     "points with PORT_CALL from Port.h");
}

// newOutput moves on past what it returns, so this has to run after each call, before the next,
// for the text to be laid to the right one. The key is fixed: only the first printing in a run is
// told.
void judgeOutput(const std::string& during, Breaches& breaches)
{
    const std::string printed = newOutput();
    if (printed.empty()) return;
    const std::string_view shown = portlib::bytesAt(printed, 0, std::min<std::size_t>(printed.size(), 200));
    breaches.add("printed", "the library wrote to standard output " + during + ": \"" + escaped(shown) +
                                "\"; the tool's standard output is not the library's");
}

// Entry points that are neither OPENCOM nor inputs pass unjudged. An input's key is its name
// alone, so CTS returning 5 and later 7 gives one breach.
void judgeResult(const Step& step, const std::string& call, std::int16_t result, Breaches& breaches)
{
    if (step.entry == Entry::OPENCOM && result != 0 && result != 1)
        breaches.add(call, call + " returned " + std::to_string(result) + ": OPENCOM gives 1 (opened) or 0 (not)");
    if (isInput(step.entry) && (result < PORT_LINE_OFF || result > PORT_LINE_UNKNOWN))
        breaches.add(std::string("range ") + nameOf(step.entry),
                     call + " returned " + std::to_string(result) + ": an input gives 0 (off), 1 (on) or 2 (unknown)");
}

bool exportsKept(void* library)
{
    bool kept = true;
    for (Entry entry : allEntries) {
        if (portlib::SystemLoader().lookUp(library, nameOf(entry))) continue;
        const std::vector<std::string> decorated = decoratedNames(library, entry);
        // STATUS may be absent altogether, but not present under a decorated name only.
        // decoratedNames finds none on Linux, so there a missing STATUS is always passed over.
        if (entry == Entry::STATUS && decorated.empty()) continue;  // optional
        kept = false;
        // The bare name goes out on a line of its own, ahead of the breach that explains it in
        // words.
        report(std::string("missing ") + nameOf(entry));
        std::string text = std::string("the entry point ") + nameOf(entry) + " is missing";
        if (!decorated.empty()) {
            text += ": exported only as " + decorated.front() + "; export it undecorated, as " + nameOf(entry) +
                    " (a .def file with \"" + nameOf(entry) + " = " + nameOf(entry) + "@" +
                    std::to_string(argumentBytes(entry)) + "\", or link with -Wl,--kill-at)";
        } else if (entry == Entry::STATUS) {
            text += " (it is optional; the library has it only under another name)";
        }
        report("breach " + text);
    }
    return kept;
}

}  // namespace

// Returns 0 when the run was completed, whatever breaches it reported; 3 after an "unloadable"
// line; 4 when an entry point other than STATUS is not found. index has to lie within the plan
// that probes() makes from the same number of refreshes.
int runProbe(const Arguments& arguments, int index)
{
    // Whatever the library prints is seen after the call that printed it.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // This comes before the load because a library's initialisers can already print.
    if (!keepOutput()) {
        report("unloadable cannot keep the library's standard output in a temporary file");
        return 3;
    }
    const std::vector<Probe> plan = probes(arguments.refreshes);
    const Probe& probe = plan[static_cast<std::size_t>(index)];

    report("load");
    const portlib::Result<void*> library = loadByPath(arguments.library);
    if (!library) {
        report("unloadable " + escaped(library.error().view()));
        return 3;
    }
    Breaches breaches;
    judgeOutput("while it loaded", breaches);
    report("loaded");
    // This run makes no calls, so it needs neither settings nor addresses. Missing entry points
    // are told in report lines and do not change the status.
    if (probe.exportsOnly) {
        exportsKept(*library);
        report("finished");
        return 0;
    }
    // The converted text lives until the run returns, so the pointer that OPENCOM is given stays
    // valid through all the later calls.
    const portlib::Result<std::string> settings = settingsForLibrary(arguments.settings);
    if (!settings) {
        report("unloadable " + escaped(settings.error().view()));
        return 3;
    }

    // All addresses are found before the first call, so a missing one ends the run before any port
    // is opened.
    std::map<Entry, void*> addresses;
    for (const Step& step : probe.steps) {
        const portlib::Result<void*> found = portlib::SystemLoader().lookUp(*library, nameOf(step.entry));
        // The checker starts only the runs whose entry points the library
        // has; STATUS it may lack, and then it is not called, as the tool
        // does not call it.
        if (!found && step.entry != Entry::STATUS) return 4;
        if (found) addresses[step.entry] = *found;
    }

    Slowest slowest;
    std::vector<unsigned char> buffer;
    for (const Step& step : probe.steps) {
        if (addresses.count(step.entry) == 0) continue;
        const std::string call = described(step);
        char* text = nullptr;
        if (step.entry == Entry::STATUS) {
            // Filled anew for each STATUS, so that bytes from an earlier call cannot pass for a
            // NUL or a broken guard. It is made for a null text too, since judgeStatus reads the
            // guards in either case.
            buffer.assign(static_cast<std::size_t>(step.statusSize) + 2 * guardSize, guardByte);
            if (!step.nullText) text = reinterpret_cast<char*>(buffer.data() + guardSize);
        }
        report(std::string("call ") + nameOf(step.entry) + " " + call);
        // The clock is read right around the call; the reports before and after it write to the
        // pipe and would otherwise count as the library's time.
        const std::int64_t start = nowMicroseconds();
        const Called called = invoke(addresses[step.entry], step, (*settings).c_str(), text);
        const std::int64_t taken = nowMicroseconds() - start;
        report("done");
        judgeOutput("during " + call, breaches);

        // A new entry starts at 0, so times of 300, 900 and 500 leave 900.
        if (probe.timed) slowest[step.entry] = std::max(slowest[step.entry], taken);
        judgeConvention(step.entry, called, breaches);
        judgeResult(step, call, called.result, breaches);
        if (step.entry == Entry::STATUS) judgeStatus(step, call, called.result, buffer, breaches);
        // 0 is a result that OPENCOM may give, so this is a note and not a breach; it warns that
        // the times were taken on a port that is not open.
        if (step.entry == Entry::OPENCOM && called.result == 0 && step.refresh == 0 && probe.timed)
            report("note OPENCOM(\"" + escaped(arguments.settings) +
                   "\") returned 0, the port did not open: the refreshes ran on a port that is not open");
    }
    // The slowest calls are known only after the last step, so a run that crashes or hangs reports
    // no times.
    if (probe.timed) judgeTimes(slowest, arguments.refreshes, breaches);
    std::fflush(nullptr);
    // A library that calls exit(0) also ends the child with status 0, but without this line.
    report("finished");
    return 0;
}

}  // namespace checker
