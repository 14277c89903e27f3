#include "ComPort.h"

#include <Port.h>

#include "PortDevice.h"
#include "PortsFile.h"
#include "RemoteUrl.h"
#include "StatusReply.h"
#include "Trace.h"

namespace port {
namespace {

const char* name(Output line)
{
    switch (line) {
    case Output::DTR: return "DTR";
    case Output::RTS: return "RTS";
    case Output::TXD: return "TXD";
    }
    return "?";
}

}  // namespace

// Half the caller's tick (its refresh, PORT_REFRESH_MS): a timer's jitter
// never costs an attempt, and the seven calls of one tick never make more
// than one.
bool mayReopen(Clock::time_point now, Clock::time_point lastAttempt)
{
    return now - lastAttempt >= std::chrono::milliseconds{PORT_REFRESH_MS / 2};
}

// A pseudo-terminal is taken only while it is the very one found at OPENCOM;
// once it is gone, any at its path is another program's. Another device is
// taken when the port never had one, when the path names one adapter, or
// when it is the same device as before.
Verdict judge(bool namesOneAdapter, const std::optional<Identity>& bound, const std::optional<Identity>& found)
{
    if (bound && bound->pseudoTerminal) return found && *found == *bound ? Verdict::Take : Verdict::GiveUp;
    if (!found || found->pseudoTerminal) return Verdict::Wait;
    if (!bound || namesOneAdapter || *found == *bound) return Verdict::Take;
    return Verdict::Wait;
}

bool ComPort::open(const Text& path, const Settings& settings, const Text& namedBy)
{
    close();
    wanted_ = Wanted{path, settings};
    port_ = PortName{settings.number, path, namedBy};
    settings_ = settings;
    lastAttempt_ = now_();
    if (path.cut()) {
        // Its start is enough to tell which name it was.
        port_.device = join(head(path, text::wholeCharacters(path, 64)), "...");
        wanted_.reset();
        setStatus({Condition::CannotOpen, 0, join("the name is longer than ", Text::capacity, " bytes")});
        traceFailure(port_.device, "not opened: the name is too long");
        return false;
    }
    if (isUrl(path)) {
        // A remote port keeps and renews its own connection: only a bad URL
        // gives none, and that is not tried again.
        auto remote = openRemote(path, settings);
        if (!remote) {
            wanted_.reset();
            setStatus({Condition::BadUrl, 0, remote.error().what});
            return false;
        }
        device_ = std::move(*remote);
        return true;
    }
    // OPENCOM takes whatever is at the path now: the user named it.
    if (auto found = platform::identify(path)) bound_ = std::move(*found);
    auto opened = platform::open(path, settings, bound_ ? &*bound_ : nullptr);
    if (!opened) {
        openFailed(path, opened.error());
        return false;
    }
    device_ = std::move(*opened);
    setStatus({Condition::Open});
    return true;
}

void ComPort::close()
{
    device_.reset();
    wanted_.reset();
    bound_.reset();
    setStatus({Condition::NotOpen});
}

void ComPort::refuse(const char* settings)
{
    close();
    setStatus({Condition::BadSettings, 0, badSettingsText(settings)});
}

void ComPort::refuse(const Settings& settings, const Text& namedBy, Status status)
{
    close();
    port_ = PortName{settings.number, {}, namedBy};
    settings_ = settings;
    setStatus(std::move(status));
}

// Before the trace line of the failure that brings it: that line belongs
// to the new condition.
void ComPort::setStatus(Status status)
{
    if (status == status_) return;
    status_ = std::move(status);
    if (status_.condition != Condition::Open) missed_ = {};
    text_.clear();
    endRepeatedFailures();
}

bool ComPort::succeeded(Input line, bool on)
{
    if (status_.condition == Condition::NoModemLines || status_.condition == Condition::LinesRefused)
        setStatus({Condition::Open});
    if (device_->unreadable(line) != nullptr) return false;
    // Nothing is made while nothing was missed: a tick costs no allocation.
    LineNotes::Missed& missed = missed_[static_cast<std::size_t>(line)];
    if (const unsigned times = device_->missedChanges(line, on); times > 0) {
        missed = {times, on, clockText(platform::localTime())};
        text_.clear();
    } else if (missed.times > 0) {
        missed = {};
        text_.clear();
    }
    return true;
}

void ComPort::openFailed(const Text& path, const Error& failure)
{
    if (failure.holder)
        setStatus({Condition::InUse, 0, holderText(*failure.holder)});
    else
        setStatus(failure.code != 0 ? platform::problem(path, failure.code) : Status{Condition::OtherDevice});
    traceFailure(path, failure.step, failure.code);
}

const Text& ComPort::statusText()
{
    if (device_ && device_->status() != nullptr) setStatus(*device_->status());
    if (text_.empty()) {
        LineNotes notes;
        for (std::size_t i = 0; i < inputCount && device_; ++i)
            notes.unreadable[i] = device_->unreadable(static_cast<Input>(i));
        notes.missed = missed_;
        text_ = conditionText(port_, settings_, status_, notes);
        // What was wrong in a ports file stays said while the port is open
        // from it: the line ignored may be the one that was to name it.
        if (const Text problems = portsFileProblems(); !problems.empty()) text_.append(". ").append(problems);
    }
    return text_;
}

Device* ComPort::device()
{
    if (device_) {
        if (const Status* status = device_->status(); status != nullptr && !(*status == status_)) setStatus(*status);
        return device_.get();
    }
    if (!wanted_) return nullptr;
    const auto now = now_();
    if (!mayReopen(now, lastAttempt_)) return nullptr;
    lastAttempt_ = now;
    tryAgain();
    return device_.get();
}

// Each attempt that fails traces one line.
void ComPort::tryAgain()
{
    const Text& path = wanted_->path;
    std::optional<Identity> found;
    if (auto identified = platform::identify(path)) {
        found = std::move(*identified);
    } else {
        const ErrorCode error = identified.error().code;
        Status problem = platform::problem(path, error);
        const Text what = problem.condition != Condition::NotTerminal ? Text("no device")
                          : problem.fact.empty()                      ? Text("not a terminal")
                                                                      : "not a terminal but " + problem.fact;
        const ErrorCode traced = problem.condition != Condition::NotTerminal ? error : 0;
        // A pty's verdict below says more.
        if (!bound_ || !bound_->pseudoTerminal) setStatus(std::move(problem));
        traceFailure(path, what, traced);
    }
    switch (judge(platform::namesOneAdapter(path), bound_, found)) {
    case Verdict::Take: {
        auto opened = platform::open(path, wanted_->settings, &*found);
        if (!opened) {
            openFailed(path, opened.error());
            return;
        }
        device_ = std::move(*opened);
        bound_ = found;
        setStatus({Condition::Open});
        return;
    }
    case Verdict::Wait:
        if (found) {
            setStatus({Condition::OtherDevice});
            traceFailure(path, "not taken: another device than the port's own");
        }
        return;
    case Verdict::GiveUp:
        // The pty may still be open elsewhere (a link moved off it): what is
        // known is only that the path no longer leads to it.
        setStatus({Condition::PtyMoved});
        traceFailure(path, "no longer leads to the port's pseudo-terminal: no longer tried");
        wanted_.reset();
        return;
    }
}

// The texts are put together only when traced, so that a refused request
// costs no allocation otherwise.
void ComPort::failed(Output line, bool on, const Error& failure)
{
    if (!device_) return;
    const ErrorCode error = failure.code;
    Text path, what;
    if (tracing()) {
        path = wanted_->path;
        what = join(name(line), on ? " on (" : " off (", platform::request(line, on), ")");
    }
    letGoIfVanished(error);
    if (!what.empty()) traceFailure(path, what, error);
}

void ComPort::failed(Input line, const Error& failure)
{
    if (!device_ || failure.alreadyTold) return;
    const ErrorCode error = failure.code;
    Text path, what;
    if (tracing()) {
        path = wanted_->path;
        what = join(name(line), " (", platform::request(line), ")");
    }
    // Only a new condition costs a text: a pty refuses every tick.
    if (platform::vanished(error)) {
        letGoIfVanished(error);
    } else if (platform::noModemLines(error)) {
        if (status_.condition != Condition::NoModemLines)
            setStatus({Condition::NoModemLines, 0, bound_ && bound_->pseudoTerminal ? "a pseudo-terminal" : ""});
    } else {
        setStatus({Condition::LinesRefused, error});
    }
    if (!what.empty()) traceFailure(path, what, error);
}

// A pseudo-terminal that vanished closed for good: its number may already
// be another program's, however alike the two look.
void ComPort::letGoIfVanished(ErrorCode error)
{
    if (!platform::vanished(error)) return;
    device_->abandon();
    device_.reset();
    lastAttempt_ = now_();
    const bool pseudoTerminal = bound_ && bound_->pseudoTerminal;
    if (pseudoTerminal) wanted_.reset();
    setStatus({pseudoTerminal ? Condition::PtyClosed : Condition::Vanished, error});
}

}  // namespace port
