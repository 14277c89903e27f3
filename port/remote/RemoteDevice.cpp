#include "RemoteDevice.h"

#include "Rfc2217.h"
#include "Trace.h"

#include <algorithm>
#include <utility>

namespace port::rfc2217 {
namespace {

using namespace std::chrono_literals;

// How long one call may spend reading what has arrived.
constexpr auto readBudget = 1ms;
// How long after the Com Port option is agreed a server that notifies
// changes from all off is taken to have had the time to tell a line on.
constexpr auto allOffDelay = 1s;

std::uint8_t controlCode(Output line, bool on)
{
    switch (line) {
    case Output::DTR: return on ? DtrOn : DtrOff;
    case Output::RTS: return on ? RtsOn : RtsOff;
    case Output::TXD: return on ? BreakOn : BreakOff;
    }
    return 0;
}

std::uint8_t modemBit(Input line)
{
    switch (line) {
    case Input::CTS: return Cts;
    case Input::DSR: return Dsr;
    case Input::DCD: return Dcd;
    case Input::RI: return Ri;
    }
    return 0;
}

const char* controlName(std::uint8_t code)
{
    switch (code) {
    case DtrOn: return "DTR on";
    case DtrOff: return "DTR off";
    case RtsOn: return "RTS on";
    case RtsOff: return "RTS off";
    case BreakOn: return "break on (TXD)";
    case BreakOff: return "break off (TXD)";
    }
    return "an output";
}

// The keep-alive: every server answers a request for the baud rate; some
// tell the inputs only when asked (ser2net does not watch them by itself).
InplaceVector<std::uint8_t, 2 * telnet::Message::capacity()> probeBytes()
{
    InplaceVector<std::uint8_t, 2 * telnet::Message::capacity()> bytes;
    for (const auto& message : {baudRateCommand(0), modemStateRequest()})
        for (const std::uint8_t byte : message) (void)bytes.try_push_back(byte);
    return bytes;
}

// Its change bit in NOTIFY-MODEMSTATE: delta CTS, delta DSR, trailing edge
// RI, delta DCD, each four bits below the line's own.
std::uint8_t changeBit(Input line) { return static_cast<std::uint8_t>(modemBit(line) >> 4); }

std::size_t index(Output line) { return static_cast<std::size_t>(line); }

}  // namespace

RemoteDevice::RemoteDevice(const Text& url, const RemoteUrl& where, const Settings& settings,
                           Clock::time_point (*now)())
    : url_(url), where_(where), settings_(settings), now_(now)
{
    startAttempt(now_());
}

RemoteDevice::~RemoteDevice()
{
    // A break held by TXD must not outlive our use of the line.
    if (socket_ && comPortAccepted_) {
        const auto end = command(SetControl, BreakOff);
        (void)socket_->send(end);
    }
    endRepeats();
}

Result<void> RemoteDevice::drive(Output line, bool on)
{
    wanted_[index(line)] = on;
    readSinceSnapshot_ = allInputs;  // the next read starts a new tick
    advance();
    if (comPortAccepted_ && sent_[index(line)] != on) sendControl(line);
    flush();
    return {};
}

Result<bool> RemoteDevice::read(Input line)
{
    advance();
    const unsigned bit = 1U << static_cast<unsigned>(line);
    if ((readSinceSnapshot_ & bit) != 0) {
        refreshStarted(now_());
        snapshot_ = modemState_;
        readSinceSnapshot_ = 0;
    }
    readSinceSnapshot_ |= bit;
    // The condition says why, and the trace has: waiting for the server.
    if (!snapshot_) return Error{.alreadyTold = true};
    return (*snapshot_ & modemBit(line)) != 0;
}

void RemoteDevice::abandon() { lose(); }

// A line in a storm is said so in the condition, in words that stay while
// it lasts, not counted anew at each refresh.
unsigned RemoteDevice::missedChanges(Input line, bool on)
{
    const auto i = static_cast<std::size_t>(line);
    const unsigned trips = missed_.take(line, on, transitions_[i]);
    constexpr std::uint8_t stormReads = 3;
    if (trips >= 2) {
        calmReads_[i] = 0;
        busyReads_[i] = static_cast<std::uint8_t>(std::min(busyReads_[i] + 1, int{stormReads}));
    } else {
        busyReads_[i] = 0;
        calmReads_[i] = static_cast<std::uint8_t>(std::min(calmReads_[i] + 1, int{stormReads}));
    }
    const bool storming = storming_[i] ? calmReads_[i] < stormReads : busyReads_[i] >= stormReads;
    if (storming != storming_[i]) {
        storming_[i] = storming;
        updateStorms();
    }
    return storming ? 0 : trips;
}

void RemoteDevice::updateStorms()
{
    if (status_.condition != Condition::Open) return;
    Text lines;
    std::size_t count = 0;
    for (const Input line : inputs) {
        if (!storming_[static_cast<std::size_t>(line)]) continue;
        lines += join(count == 0 ? "" : " and ", name(line));
        ++count;
    }
    status_.fact = count == 0 ? Text() : join(lines, count == 1 ? " is" : " are", " changing many times a second");
}

void RemoteDevice::advance()
{
    const auto now = now_();
    if (state_ == State::Waiting && now - lastAttempt_ >= retryDelay_) startAttempt(now);
    if (state_ == State::LookingUp) checkLookup(now);
    if (state_ == State::Connecting) checkConnect(now);
    if (state_ == State::Connected) exchange(now);
}

// A new snapshot begins a refresh: the time from the last gives the
// caller's pace, and so when to ask before the next one.
void RemoteDevice::refreshStarted(Clock::time_point now)
{
    using namespace std::chrono;
    if (lastRefresh_ != Clock::time_point{})
        refreshPeriod_ = std::clamp<Clock::duration>(now - lastRefresh_, milliseconds{100}, seconds{2});
    lastRefresh_ = now;
}

void RemoteDevice::startAttempt(Clock::time_point now)
{
    lastAttempt_ = now;
    retryDelay_ = attemptInterval;
    auto lookup = net::lookUp(where_.host, where_.port);
    if (!lookup) {
        status_ = {Condition::CannotResolve, 0, lookup.error().what};
        trace("cannot resolve: " + lookup.error().what);
        return;
    }
    lookup_ = std::move(*lookup);
    state_ = State::LookingUp;
    progress({Condition::LookingUp, 0, where_.host});
}

void RemoteDevice::checkLookup(Clock::time_point now)
{
    auto found = lookup_->finished();
    if (!found) return;
    lookup_.reset();
    if (!*found) {
        const Text& problem = found->error().what;
        addresses_.clear();
        status_ = {Condition::CannotResolve, 0, join('"', where_.host, "\": ", problem)};
        trace(join("cannot resolve \"", where_.host, "\": ", problem));
        state_ = State::Waiting;
        return;
    }
    addresses_ = **found;
    nextAddress_ = 0;
    connectNext(now);
}

// Tries the addresses in turn, as far as each fails at once.
void RemoteDevice::connectNext(Clock::time_point now)
{
    ErrorCode error = 0;
    Text fact;
    while (nextAddress_ < addresses_.size()) {
        auto connecting = net::connect(addresses_[nextAddress_++]);
        if (connecting) {
            socket_ = std::move(*connecting);
            connectStarted_ = now;
            state_ = State::Connecting;
            progress({Condition::Connecting});
            return;
        }
        error = connecting.error().code;
        fact = connecting.error().what;
    }
    waitAfterConnectFailure(error, fact);
}

// The connect to one address failed: the next one is tried, if any is left.
void RemoteDevice::connectFailed(Clock::time_point now, ErrorCode error, const Text& fact)
{
    socket_.reset();
    if (nextAddress_ < addresses_.size())
        connectNext(now);
    else
        waitAfterConnectFailure(error, fact);
}

// Every address failed: `error`, with `fact` saying what it means, or
// `fact` alone where the system gave none. The condition says the fact, the
// trace both.
void RemoteDevice::waitAfterConnectFailure(ErrorCode error, const Text& fact)
{
    takenOver_ = 0;
    status_ = {Condition::CannotConnect, fact.empty() ? error : 0, fact};
    trace(fact.empty() ? Text("connect") : "connect: " + fact, error);
    state_ = State::Waiting;
}

void RemoteDevice::checkConnect(Clock::time_point now)
{
    const auto connecting = socket_->progress();
    if (!connecting) {
        connectFailed(now, connecting.error().code, connecting.error().what);
        return;
    }
    if (*connecting == net::Socket::Progress::Connecting) {
        if (now - connectStarted_ >= connectLimit)
            connectFailed(now, 0, join("no answer within ", connectLimit.count(), " s"));
        return;
    }
    state_ = State::Connected;
    progress({Condition::Negotiating});
    parser_ = telnet::Parser();
    connected_ = now;
    queue(telnet::negotiation(telnet::WILL, comPortOption));
}

// One call's turn of a connected session: what the server sent, then the
// deadlines, then what is due to be sent.
void RemoteDevice::exchange(Clock::time_point now)
{
    if (const auto sent = socket_->sentLater()) probeSent(*sent);
    readWhatArrived(now);
    if (!socket_) return;
    checkDeadlines(now);
    if (!socket_) return;
    sendWhatIsDue(now);
}

// All that waits is read, within a budget: the data of a busy line must not
// hold back the notifications behind it, nor a server that sends without
// pause hold the caller.
void RemoteDevice::readWhatArrived(Clock::time_point now)
{
    for (const auto started = now; socket_ && now_() - started < readBudget;) {
        const auto received = socket_->receive(buffer_);
        if (received && *received == 0) break;
        if (!received) {
            const ErrorCode error = received.error().code;
            if (error == 0) {
                closedByServer(now);
                return;
            }
            status_ = {Condition::Lost, error};
            trace("connection lost", error);
            lose();
            return;
        }
        // Once an event has ended the session, the rest of what it sent
        // is nothing to act on. Each answer counts from when it came.
        struct Events final : telnet::Parser::Handler {
            Events(RemoteDevice& device, Clock::time_point now) : device(device), now(now) {}
            void handle(const telnet::Event& event) override
            {
                if (device.socket_) device.handle(event, now);
            }
            RemoteDevice& device;
            Clock::time_point now;
        } events(*this, std::min(now, socket_->arrival().value_or(now)));
        parser_.feed(std::span<const std::uint8_t>(buffer_.data(), *received), events);
    }
}

// What a server's silence says by now (allOffFrom_), the keep-alive when it
// is due, and all that is pending.
void RemoteDevice::sendWhatIsDue(Clock::time_point now)
{
    if (comPortAccepted_) {
        if (!modemState_ && allOffFrom_ && now >= *allOffFrom_) {
            modemState_ = 0;
            showLines();
        }
        probe(now);
    }
    flush();
    // Sent by the socket's thread where it has one, the next keep-alive
    // goes just before the next refresh even when no call comes then.
    if (socket_ && comPortAccepted_ && pending_.empty()) {
        const auto bytes = probeBytes();
        (void)socket_->later(bytes, nextProbe());
    }
}

// The server closed the connection. What it said last is its reason. A
// session that worked (it told the lines, or answered the keep-alive) and
// ends so, with nothing said, is what ser2net does to a client when another
// takes the port (kickolduser), and also what a server that stops does: the
// first is taken back at once, but when it happens again to the next
// session, taking the port at once would take it from the other client, so
// the wait grows.
void RemoteDevice::closedByServer(Clock::time_point now)
{
    const std::string_view words = parser_.lastWords();
    // Two clients that take the port in turns may each be closed before the
    // keep-alive's first answer, though after the lines they asked for as
    // the session began.
    const bool worked = answeredOnce_ || modemState_.has_value();
    if (!words.empty() || !worked || now - working_ >= takenOverForgotten) takenOver_ = 0;
    if (words.empty() && worked && ++takenOver_ >= 2) {
        const auto wait = takenOverWaits[std::min<std::size_t>(takenOver_ - 2, takenOverWaits.size() - 1)];
        status_ = {Condition::TakenOver, 0, join(wait.count(), " s")};
        trace(join("connection ", net::closedByServer,
                   " again just after it worked: another client may hold the "
                   "port; trying again in ",
                   wait.count(), " s"));
        lose();
        lastAttempt_ = now;
        retryDelay_ = wait;
        return;
    }
    const Text what = words.empty() ? Text(net::closedByServer)
                                    : join(net::closedByServer, ", which said \"", escapeControls(words), '"');
    status_ = {Condition::Lost, 0, what};
    trace("connection " + what);
    lose();
}

// Each request has its deadline: the Com Port option's agreement, the
// keep-alive's answer and each output's confirmation.
void RemoteDevice::checkDeadlines(Clock::time_point now)
{
    if (!comPortAccepted_) {
        if (now - connected_ >= negotiationLimit) {
            const Text silence = join("the server has not agreed to the Com Port option (RFC 2217) within ",
                                      negotiationLimit.count(), " s");
            status_ = {Condition::Lost, 0, silence};
            trace(silence + ": not an RFC 2217 server?");
            lose();
        }
        return;
    }
    // Silence counts from the last answer, but not while nothing was
    // asked: a caller that stayed away left no request unanswered.
    if (unanswered_ && now - std::max(lastAnswer_, *unanswered_ - std::chrono::seconds{1}) >= silenceLimit) {
        status_ = {Condition::Lost, 0, join("no answer for ", silenceLimit.count(), " s")};
        trace(join("connection lost: no answer for ", silenceLimit.count(), " s"));
        lose();
        return;
    }
    // A server that answers the keep-alive but not the outputs (one that
    // reads nothing and fakes the answers) must not hold them.
    if (!controlsAsked_.empty() && now - controlsAsked_.front().at >= silenceLimit) {
        const Text what = join("the server has not confirmed ", controlName(controlsAsked_.front().code), " within ",
                               silenceLimit.count(), " s");
        status_ = {Condition::Lost, 0, what};
        trace("connection lost: " + what);
        lose();
    }
}

// When the next keep-alive is due: probeLead before the caller's next
// refresh, as its pace says, and at least minProbeGap after the last.
RemoteDevice::Clock::time_point RemoteDevice::nextProbe() const
{
    return std::max(lastProbe_ + minProbeGap, lastRefresh_ + refreshPeriod_ - probeLead);
}

void RemoteDevice::probe(Clock::time_point now)
{
    if (now < nextProbe()) return;
    probeSent(now);
    for (const auto& message : {baudRateCommand(0), modemStateRequest()}) queue(message);
}

void RemoteDevice::probeSent(Clock::time_point at)
{
    lastProbe_ = at;
    if (!unanswered_) unanswered_ = at;
}

void RemoteDevice::handle(const telnet::Event& event, Clock::time_point now)
{
    using Kind = telnet::Event::Kind;
    const bool comPort = event.option == comPortOption;
    switch (event.kind) {
    case Kind::Do:
        if (!comPort) {
            refuseOnce(refusedDo_, telnet::WONT, event.option);
        } else if (!comPortAccepted_) {
            comPortAccepted_ = true;
            if (!modemState_) progress({Condition::WaitingForLines});
            lastAnswer_ = now;
            lastProbe_ = now;
            sendEverything();
        }
        break;
    case Kind::Will:
        if (!comPort) {
            refuseOnce(refusedWill_, telnet::DONT, event.option);
        } else if (!acceptedServersOffer_) {
            acceptedServersOffer_ = true;
            queue(telnet::negotiation(telnet::DO, comPortOption));
        }
        break;
    case Kind::Dont:
        if (comPort) {
            status_ = {Condition::NotRfc2217};
            trace("the server refuses the Com Port option (RFC 2217): the lines cannot be reached");
            lose();
        }
        break;
    case Kind::Wont: break;
    case Kind::Subnegotiation:
        if (comPort && comPortAccepted_) answered(event.payload, now);
        break;
    case Kind::BadSubnegotiation: break;
    case Kind::TooLong: tooLong(); break;
    }
}

void RemoteDevice::tooLong()
{
    const Text what = join("the server sent a subnegotiation longer than ", telnet::maxSubnegotiation, " bytes");
    status_ = {Condition::Lost, 0, what};
    trace(what);
    lose();
}

// Each change of a line since the last notification counts once; a
// change bit with the level as it was, twice: the line changed and came
// back between two notifications. The first one of a session is the
// state to count from. ser2net may send a notification twice, change
// bits and all (it does as a session starts): the same byte twice in a
// row is taken for that repeat.
void RemoteDevice::countChanges(std::uint8_t state)
{
    if (!modemState_ || state == *modemState_) return;
    for (const Input line : inputs) {
        const std::uint8_t bit = modemBit(line);
        const bool changed = ((*modemState_ ^ state) & bit) != 0;
        transitions_[static_cast<std::size_t>(line)] += changed ? 1 : (state & changeBit(line)) != 0 ? 2 : 0;
    }
}

// As countChanges() counts them: a change of level is one change, a change
// bit with the level as it was a change and its way back. The system tells
// when the last bytes of a read arrived, not each: the changes of one read
// make one timed change a line, at that time, the ones before it counted.
void RemoteDevice::timeChanges(std::uint8_t state, Clock::time_point at)
{
    if (!timing_ || !modemState_ || state == *modemState_) return;
    if (at != readAt_) giveReadsChanges();
    readAt_ = at;
    for (const Input line : inputs) {
        const std::uint8_t bit = modemBit(line);
        const bool changed = ((*modemState_ ^ state) & bit) != 0;
        const unsigned transitions = changed ? 1 : (state & changeBit(line)) != 0 ? 2 : 0;
        if (transitions == 0) continue;
        ReadsChanges& read = readsChanges_[static_cast<std::size_t>(line)];
        if (read.transitions == 0) read.wasOn = (*modemState_ & bit) != 0;
        read.transitions += transitions;
        read.on = (state & bit) != 0;
    }
}

void RemoteDevice::giveReadsChanges()
{
    for (const Input line : inputs) {
        ReadsChanges& read = readsChanges_[static_cast<std::size_t>(line)];
        if (read.transitions == 0) continue;
        const TimedChange change{readAt_, line, read.on, roundTrips(read.transitions, read.on == read.wasOn)};
        if (!timed_.changes.try_push_back(change)) timed_.untimed += read.transitions;
        read = {};
    }
}

bool RemoteDevice::timedChanges(TimedChanges& changes)
{
    timing_ = true;
    advance();
    changes = {};
    if (readSinceSnapshot_ != allInputs) return true;
    giveReadsChanges();
    changes = timed_;
    timed_ = {};
    return true;
}

// A Com Port answer or notification; `payload` starts with the option.
void RemoteDevice::answered(const telnet::Payload& payload, Clock::time_point now)
{
    if (payload.size() < 2) return;
    switch (payload[1]) {
    case notifyModemState:
        if (payload.size() < 3) return;
        timeChanges(payload[2], now);
        countChanges(payload[2]);
        if (!modemState_ && !answeredOnce_) working_ = now;
        modemState_ = payload[2];
        showLines();
        return;
    case SetBaudRate + serverOffset:
        // The keep-alive's answer: the session is alive. Once it is, a
        // later failure is news, even one like the last, and a failure
        // kept as the news gives way.
        if (!answeredOnce_) working_ = now;
        answeredOnce_ = true;
        lastAnswer_ = now;
        unanswered_.reset();
        showLines();
        break;
    case Signature + serverOffset: {
        const std::string_view signature(reinterpret_cast<const char*>(payload.data()) + 2, payload.size() - 2);
        if (notifiesChangesFromAllOff(signature)) allOffFrom_ = accepted_ + allOffDelay;
        breakOffAnsweredAsOn_ = answersBreakOffAsOn(signature);
        return;
    }
    case SetControl + serverOffset:
        if (!controlsAsked_.empty()) {
            const std::uint8_t asked = controlsAsked_.front().code;
            controlsAsked_.erase(controlsAsked_.begin(), controlsAsked_.begin() + 1);
            const bool quirk = breakOffAnsweredAsOn_ && asked == BreakOff;
            if (payload.size() >= 3 && !quirk && refusesControl(asked, payload[2]))
                refuse(join("the server refuses SET-CONTROL ", asked, ", answering ", payload[2]));
            showLines();
        }
        return;
    }
    // The answer to a setting, the keep-alive's included.
    const Text refused = refusedSetting(payload, settings_);
    if (!refused.empty()) refuse(refused);
}

// Options other than Com Port are refused, each once a session: a server
// that asks again and again gets no more answers.
void RemoteDevice::refuseOnce(std::bitset<256>& refused, std::uint8_t verb, std::uint8_t option)
{
    if (refused[option]) return;
    refused[option] = true;
    queue(telnet::negotiation(verb, option));
}

// A new server session knows nothing of ours: the settings, the
// notifications wanted, the outputs as last set, and a request for the
// inputs' state. Its signature tells whether its silence means anything.
void RemoteDevice::sendEverything()
{
    accepted_ = now_();
    // The signature first: it tells how to read the answers that follow.
    queue(command(Signature, std::span<const std::uint8_t>()));
    queue(baudRateCommand(settings_.baud));
    queue(command(SetDataSize, static_cast<std::uint8_t>(settings_.dataBits)));
    queue(command(SetParity, parityCode(settings_.parity)));
    queue(command(SetStopSize, static_cast<std::uint8_t>(settings_.stopBits)));
    // The four inputs and their change bits: pyserial's server sends
    // nothing when the masked state is 0, as it is with all four off
    // and no change bits.
    queue(command(SetModemStateMask, 0xFF));
    for (const Output line : {Output::DTR, Output::RTS, Output::TXD})
        if (wanted_[index(line)]) sendControl(line);
    queue(modemStateRequest());
}

void RemoteDevice::sendControl(Output line)
{
    const bool on = *wanted_[index(line)];
    const std::uint8_t code = controlCode(line, on);
    queue(command(SetControl, code));
    (void)controlsAsked_.try_push_back({code, now_()});
    sent_[index(line)] = on;
}

// A server that does not read would make the queue grow for ever: past
// the limit the session is given up.
void RemoteDevice::queue(std::span<const std::uint8_t> bytes)
{
    if (!socket_) return;
    if (pending_.size() + bytes.size() > sendLimit) {
        const Text what = join("the server reads nothing: ", pending_.size(), " bytes wait to be sent");
        status_ = {Condition::Lost, 0, what};
        trace(what);
        lose();
        return;
    }
    for (const std::uint8_t byte : bytes) (void)pending_.try_push_back(byte);
}

void RemoteDevice::flush()
{
    if (!socket_ || state_ != State::Connected || pending_.empty()) return;
    const auto written = socket_->send(pending_);
    if (!written) {
        status_ = {Condition::Lost, written.error().code};
        trace("connection lost", written.error().code);
        lose();
        return;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(*written));
}

// Back to waiting for the next attempt, knowing nothing of the lines.
void RemoteDevice::lose()
{
    socket_.reset();
    lookup_.reset();
    pending_.clear();
    comPortAccepted_ = false;
    acceptedServersOffer_ = false;
    answeredOnce_ = false;
    breakOffAnsweredAsOn_ = false;
    unanswered_.reset();
    refusedDo_.reset();
    refusedWill_.reset();
    modemState_.reset();
    allOffFrom_.reset();
    controlsAsked_.clear();
    sent_ = {};
    storming_.reset();
    busyReads_ = {};
    calmReads_ = {};
    state_ = State::Waiting;
}

// The lines as the session tells them. A failure kept as the news gives
// way only to a session that works (the keep-alive answered, every output
// confirmed): one that tells the lines and fails as the last did says
// nothing new.
void RemoteDevice::showLines()
{
    const bool failed = status_.condition != Condition::Open && status_.condition != Condition::WaitingForLines &&
                        status_.condition != Condition::Negotiating;
    const bool works = answeredOnce_ && controlsAsked_.empty();
    if (failed && !works) return;
    if (failed) endRepeats();
    if (!modemState_) {
        if (failed) status_ = {Condition::WaitingForLines};
        return;
    }
    if (status_.condition == Condition::Open) return;
    status_ = {Condition::Open};
    updateStorms();
}

// A step towards a connection, said unless the last attempt failed: that
// failure stays the news until a session works (the keep-alive answered,
// the lines told) or another failure comes, however often the attempts
// repeat it.
void RemoteDevice::progress(Status next)
{
    switch (status_.condition) {
    case Condition::CannotResolve:
    case Condition::CannotConnect:
    case Condition::Lost:
    case Condition::TakenOver:
    case Condition::NotRfc2217: return;
    default: status_ = std::move(next);
    }
}

// A setting or an output that the server did not apply as asked.
// Each is traced once an open, however often the server repeats it.
void RemoteDevice::refuse(const Text& what)
{
    if (std::find(refused_.begin(), refused_.end(), what) != refused_.end()) return;
    (void)refused_.try_push_back(what);
    traceFailure(url_, what);
}

// A failure that lasts is traced once, not at every attempt; when it ends
// (another failure, a session that works, the close), once more with how
// often it came, as Repeats counts a local port's.
void RemoteDevice::trace(const Text& what, ErrorCode error)
{
    Text line = what;
    if (error != 0) line += join(": ", platform::reason(error));
    if (line == lastTrace_) {
        ++traceRepeats_;
        return;
    }
    endRepeats();
    lastTrace_ = line;
    traceRepeats_ = 1;
    traceSince_ = now_();
    traceFailure(url_, line);
}

void RemoteDevice::endRepeats()
{
    if (traceRepeats_ >= 2) {
        const auto seconds = std::chrono::round<std::chrono::seconds>(now_() - traceSince_).count();
        traceFailure(url_, join(lastTrace_, " (failed ", traceRepeats_, " times in ", seconds, " s)"));
    }
    lastTrace_.clear();
    traceRepeats_ = 0;
}

}  // namespace port::rfc2217
