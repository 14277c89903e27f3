// vorlan-check-port: runs a Port library through the calls the tool makes,
// and the ones it may make at the edges of the library's life, and says in
// plain words each way in which the library breaks the contract of Port.h.
// Every run happens in a child process (Platform.h) that the checker ends
// at a deadline, so that no library can hang or crash the checker itself.
#include "Platform.h"

#include "SystemText.h"

#include <Port.h>

#ifdef _WIN32
#include "Win32Libraries.h"
#endif

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace checker {
namespace {

constexpr const char* programName = "vorlan-check-port";
// Far beyond any bound of Port.h, and beyond a slow start of a child under
// an emulator: a call still running then never returns.
constexpr long callDeadlineMs = 3000;
// Holds until the child reports that the library is loaded; run() then goes over to
// callDeadlineMs.
constexpr long loadDeadlineMs = 10000;
// Each refresh adds eight steps to the plan, so 1000 of them make a run of 8003 calls, with the
// two at its start and the CLOSECOM at its end.
constexpr int mostRefreshes = 1000;

// Flushed at each line, so that a breach shows at once while later runs may still wait out a
// deadline.
void say(std::string_view line)
{
    std::fputs(portlib::forStderr(line).c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: %s [--settings TEXT] [--refreshes N] LIBRARY\n"
                 "Checks that the Port library LIBRARY (a path to libPort.so or Port.dll) keeps the\n"
                 "contract of Port.h: its entry points, the values they give, how long each call\n"
                 "takes, STATUS's use of its buffer, calls before OPENCOM and after CLOSECOM, and\n"
                 "nothing printed on standard output. Each breach is one line; the last line is the\n"
                 "verdict. Exit status: 0 the library keeps the contract, 1 it breaks it, 2 usage\n"
                 "error or not a library.\n"
                 "  --settings TEXT  what OPENCOM is given (default \"COM1,1200,N,8,1\")\n"
                 "  --refreshes N    refreshes made as the tool makes them (default 5)\n",
                 programName);
}

// The arguments, or a message for a usage error; `help` when --help.
struct Parsed {
    Arguments arguments;
    std::string error;
    bool help = false;
};

// Goes through the words once; an option with a value steps `at` over that value, whatever it
// looks like. An error returns a fresh result, so an error found after --help wins over the help.
// For example, "--refreshes 3 -- -odd.so" gives 3 refreshes and the library "-odd.so".
Parsed parsed(const std::vector<std::string>& words)
{
    Parsed result;
    bool libraryGiven = false;
    for (std::size_t at = 0; at < words.size(); ++at) {
        const std::string& word = words[at];
        const bool hasValue = at + 1 < words.size();
        if (word == "--help" || word == "-h") {
            result.help = true;
        } else if (word == "--settings" && hasValue) {
            result.arguments.settings = words[++at];
        } else if (word == "--refreshes" && hasValue) {
            const std::string& value = words[++at];
            int refreshes = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), refreshes);
            // The whole text must be the number: "5x" stops the parse early and is refused, as are
            // an empty value, 0 and 1001. A number too big for an int comes back as an error code.
            if (error != std::errc() || end != value.data() + value.size() || refreshes < 1 ||
                refreshes > mostRefreshes)
                return {{}, "--refreshes takes a number from 1 to " + std::to_string(mostRefreshes) + ", not " + value};
            result.arguments.refreshes = refreshes;
        } else if (word.size() > 1 && word[0] == '-' && word != "--") {
            // --settings or --refreshes as the last word lands here too, since its own branch asks
            // for a value. A lone "-" does not, and can name a library.
            return {{}, "unknown option or option without its value: " + word};
        } else if (!libraryGiven) {
            if (word == "--") {
                // A "--" with nothing after it ends the loop with no library, which is an error
                // unless --help came before.
                if (!hasValue) break;
                ++at;
            }
            result.arguments.library = words[at];
            libraryGiven = true;
        } else {
            return {{}, "one library at a time: " + word};
        }
    }
    if (!libraryGiven && !result.help) result.error = "no library given";
    return result;
}

// What the runs have shown so far, carried from one run to the next. Breaches and notes share one
// set of texts, so a text is printed and counted once however many runs repeat it. With three
// breaches and two notes, told_ holds five texts and breaches() gives 5 - 2 = 3.
class Verdict {
public:
    void breach(const std::string& text)
    {
        if (!told_.insert(text).second) return;
        say("breach: " + text);
    }
    void note(const std::string& text)
    {
        if (!told_.insert(text).second) return;
        ++notes_;
        say("note: " + text);
    }
    [[nodiscard]] std::size_t breaches() const { return told_.size() - notes_; }

    std::set<Entry> missing;  // or exported under another name
    // Calls that reached their deadline. A call that ends its process is not added, so later runs
    // still make it.
    std::set<Entry> blocking;
    // Once this is not empty, check() makes no further runs.
    std::string unloadable;

private:
    std::set<std::string> told_;
    std::size_t notes_ = 0;
};

// The reverse of nameOf(). The child has to send names spelled as there, since any other text
// comes back as OPENCOM.
Entry entryNamed(std::string_view name)
{
    for (Entry entry : allEntries)
        if (name == nameOf(entry)) return entry;
    return Entry::OPENCOM;
}

// Why a run cannot be made: it needs an entry point that is missing or
// that never returned in an earlier run.
std::string whyNotRun(const Probe& probe, const Verdict& verdict)
{
    // The first step that cannot be made gives the reason, and a probe without steps is never held
    // back. If CTS blocked in the refreshes, its runs before OPENCOM and after CLOSECOM are
    // skipped, while the STATUS sizes are still tried.
    for (const Step& step : probe.steps) {
        if (verdict.missing.count(step.entry) != 0) return std::string(nameOf(step.entry)) + " is missing";
        if (verdict.blocking.count(step.entry) != 0) return std::string(nameOf(step.entry)) + " blocks";
    }
    return {};
}

// Makes one probe in a child and turns the lines it sends into entries of the verdict. The first
// word of a line is its kind: load and loaded stand around the loading, call and done around each
// call, and finished comes at the end. What is open when the lines stop tells what to blame for a
// crash or a hang, so `call` and `loading` must follow these lines exactly.
void run(const Arguments& arguments, int index, const Probe& probe, Verdict& verdict)
{
    Child child(arguments, index);
    if (!child.startError().empty()) {
        // Not the library's breach: with none found earlier, check() ends with status 2 instead of
        // a verdict.
        verdict.unloadable = "cannot run the checks: " + child.startError();
        return;
    }
    std::string call;  // the call under way, empty between calls
    Entry entry = Entry::OPENCOM;
    bool loading = false;
    bool finished = false;
    long deadline = loadDeadlineMs;
    while (true) {
        const Heard heard = child.next(deadline);
        if (heard.kind == Heard::Kind::TimedOut) {
            // The child is ended first in any case; one that had already sent finished and merely
            // lingered costs the library nothing.
            child.kill();
            if (finished) return;
            const std::string what = !call.empty() ? call : loading ? std::string("loading the library") : "the run";
            verdict.breach(what + " did not return within " + std::to_string(deadline / 1000) +
                           " s: it blocks (the checker ended it)");
            // Kept by entry point and not by the text of the call, so that later runs with the
            // same call in another place are skipped as well.
            if (!call.empty()) verdict.blocking.insert(entry);
            if (loading) verdict.unloadable = "it blocks while it loads";
            return;
        }
        if (heard.kind == Heard::Kind::Ended) {
            // After finished or unloadable the end of the process is expected, however it came
            // about.
            if (finished || !verdict.unloadable.empty()) return;
            if (!call.empty()) {
                verdict.breach(call + " did not return: the process " + child.ending());
            } else if (loading) {
                verdict.breach("loading the library did not return: the process " + child.ending());
                // Set beside a breach, which makes check() give the verdict with status 1 and not
                // report a file it cannot load.
                verdict.unloadable = "it crashes while it loads";
            } else {
                verdict.breach("the run \"" + probe.name + "\" ended before its end: the process " + child.ending());
            }
            return;
        }
        const std::string_view line = heard.line;
        // Without a space, find() gives npos and min() brings it down to the line's length: the
        // whole line is then the kind and the rest is empty.
        const std::size_t space = std::min(line.find(' '), line.size());
        const std::string_view kind = portlib::bytesAt(line, 0, space);
        const std::string rest(space < line.size() ? portlib::bytesAt(line, space + 1, line.size() - space - 1) : "");
        if (kind == "load") {
            loading = true;
        } else if (kind == "loaded") {
            loading = false;
            deadline = callDeadlineMs;
        } else if (kind == "call") {
            const std::size_t name = std::min(rest.find(' '), rest.size());
            entry = entryNamed(portlib::bytesAt(rest, 0, name));
            // The entry point's name comes first, then the words for messages: "call CTS CTS() in
            // refresh 2" sets the entry to CTS and the call to "CTS() in refresh 2". A name alone
            // serves as both.
            call = name < rest.size() ? std::string(portlib::bytesAt(rest, name + 1, rest.size() - name - 1)) : rest;
        } else if (kind == "done") {
            call.clear();
        } else if (kind == "breach") {
            verdict.breach(rest);
        } else if (kind == "note") {
            verdict.note(rest);
        } else if (kind == "missing") {
            verdict.missing.insert(entryNamed(rest));
        } else if (kind == "unloadable") {
            verdict.unloadable = rest;
        } else if (kind == "finished") {
            // No return here: the loop goes on until the process ends or the deadline passes.
            // Lines of a kind not listed above are ignored.
            finished = true;
        }
    }
}

}  // namespace

int check(const std::vector<std::string>& words)
{
    const Parsed given = parsed(words);
    if (given.help) {
        usage(stdout);
        return 0;
    }
    if (!given.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", programName, portlib::forStderr(given.error).c_str());
        usage(stderr);
        return 2;
    }
    const Arguments& arguments = given.arguments;
    say(std::string(programName) + ": checking " + arguments.library + " with OPENCOM(\"" + arguments.settings +
        "\") and " + std::to_string(arguments.refreshes) + " refreshes");

    Verdict verdict;
    // The child is handed the arguments and an index, not the probe itself, so both sides must
    // build the same plan from the same number of refreshes.
    const std::vector<Probe> plan = probes(arguments.refreshes);
    // How many runs were not made, by why not.
    std::vector<std::pair<std::string, int>> skipped;
    for (std::size_t index = 0; index < plan.size(); ++index) {
        const Probe& probe = plan[index];
        if (const std::string why = whyNotRun(probe, verdict); !why.empty()) {
            // Runs skipped for the same reason are counted together, so that the end has one note
            // for them, such as "2 runs of calls were not made, as CTS blocks".
            const auto same = std::find_if(skipped.begin(), skipped.end(),
                                           [&why](const auto& reason) { return reason.first == why; });
            if (same == skipped.end())
                skipped.emplace_back(why, 1);
            else
                ++same->second;
            continue;
        }
        run(arguments, static_cast<int>(index), probe, verdict);
        // The later runs would have to load the library too.
        if (!verdict.unloadable.empty()) break;
    }
    // Only when nothing was breached: a library that crashed or hung while it loaded has a breach
    // by now and goes on to the verdict.
    if (!verdict.unloadable.empty() && verdict.breaches() == 0) {
        std::fprintf(stderr, "%s: %s is not a Port library it can load: %s\n", programName,
                     portlib::forStderr(arguments.library).c_str(), portlib::forStderr(verdict.unloadable).c_str());
        return 2;
    }
    // Told as notes, which breaches() leaves out, so skipped runs alone do not change the verdict.
    for (const auto& [why, runs] : skipped)
        verdict.note(std::to_string(runs) + (runs == 1 ? " run of calls was" : " runs of calls were") +
                     " not made, as " + why);
    const std::size_t count = verdict.breaches();
    if (count == 0) {
        say("verdict: " + arguments.library + " keeps the Port contract");
        return 0;
    }
    say("verdict: " + arguments.library + " breaks the Port contract: " + std::to_string(count) +
        (count == 1 ? " breach" : " breaches"));
    return 1;
}

}  // namespace checker

#ifdef _WIN32
// Wide arguments: a library's path may hold any character. The child runs
// are this program again, started with a hidden first argument.
int wmain(int argc, wchar_t** argv)
{
    // What the library imports by a bare name is never looked for there.
    portlib::keepCurrentFolderOutOfDllSearch();
    std::vector<std::string> words;
    for (int at = 1; at < argc; ++at) words.push_back(checker::fromWide(argv[at]));
    // This has to come before check(), whose parser does not know the hidden argument.
    if (!words.empty() && words[0] == checker::probeArgument) return checker::runChild(words);
    return checker::check(words);
}
#else
int main(int argc, char** argv) { return checker::check(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
