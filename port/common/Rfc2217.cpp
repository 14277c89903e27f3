// The remote device is a state machine advanced by each request made on it:
// waiting for the next attempt, looking the host up, connecting, then
// connected, reading what the server sent and writing what is pending. It
// never waits; the reconnect cadence is the core's, through mayReopen().
#include "Rfc2217.h"

#include "Connection.h"
#include "MissedChanges.h"
#include "Network.h"
#include "Status.h"
#include "Telnet.h"
#include "Trace.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace port::rfc2217 {
namespace {

using namespace std::chrono_literals;

// How long a connect may take before the next address, or attempt, is tried.
constexpr auto connectLimit = 3s;
// How often a connected server is asked for an answer that shows it is there.
constexpr auto probeInterval = 1s;

std::uint8_t parityCode(Parity parity)
{
    switch (parity) {
    case Parity::None: return 1;
    case Parity::Odd: return 2;
    case Parity::Even: return 3;
    case Parity::Mark: return 4;
    case Parity::Space: return 5;
    }
    return 1;
}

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

// Its change bit in NOTIFY-MODEMSTATE: delta CTS, delta DSR, trailing edge
// RI, delta DCD, each four bits below the line's own.
std::uint8_t changeBit(Input line) { return static_cast<std::uint8_t>(modemBit(line) >> 4); }

std::vector<std::uint8_t> command(std::uint8_t code, std::span<const std::uint8_t> value)
{
    std::vector<std::uint8_t> payload{code};
    payload.insert(payload.end(), value.begin(), value.end());
    return telnet::subnegotiation(comPortOption, payload);
}

std::vector<std::uint8_t> command(std::uint8_t code, std::uint8_t value)
{
    return command(code, std::span<const std::uint8_t>(&value, 1));
}

std::vector<std::uint8_t> baudRateCommand(unsigned baud)
{
    const std::array<std::uint8_t, 4> value{static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                                            static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
    return command(SetBaudRate, value);
}

constexpr std::size_t lineCount = 3;

std::size_t index(Output line) { return static_cast<std::size_t>(line); }

class RemoteDevice final : public Device {
public:
    RemoteDevice(std::string url, RemoteUrl where, const Settings& settings, Clock::time_point (*now)())
        : url_(std::move(url)), where_(std::move(where)), settings_(settings), now_(now)
    {
        startAttempt(now_());
    }

    ~RemoteDevice() override
    {
        // A break held by TXD must not outlive our use of the line.
        if (socket_ && comPortAccepted_) {
            const auto end = command(SetControl, BreakOff);
            ErrorCode error = 0;
            socket_->send(end, error);
        }
    }

    RemoteDevice(const RemoteDevice&) = delete;
    RemoteDevice& operator=(const RemoteDevice&) = delete;

    ErrorCode drive(Output line, bool on) override
    {
        wanted_[index(line)] = on;
        advance();
        if (comPortAccepted_ && sent_[index(line)] != on) sendControl(line);
        flush();
        return 0;
    }

    ErrorCode read(Input line, bool& on) override
    {
        advance();
        if (!modemState_) return unknownState;
        on = (*modemState_ & modemBit(line)) != 0;
        return 0;
    }

    void abandon() override { lose(); }

    const Status* status() const override { return &status_; }

    unsigned missedChanges(Input line, bool on) override
    {
        return missed_.take(line, on, transitions_[static_cast<std::size_t>(line)]);
    }

private:
    enum class State { Waiting, LookingUp, Connecting, Connected };

    void advance()
    {
        const auto now = now_();
        if (state_ == State::Waiting && mayReopen(now, lastAttempt_)) startAttempt(now);
        if (state_ == State::LookingUp) checkLookup(now);
        if (state_ == State::Connecting) checkConnect(now);
        if (state_ == State::Connected) exchange(now);
    }

    void startAttempt(Clock::time_point now)
    {
        lastAttempt_ = now;
        lookup_ = net::lookUp(where_.host, where_.port);
        state_ = State::LookingUp;
        progress({Condition::LookingUp, 0, where_.host});
    }

    void checkLookup(Clock::time_point now)
    {
        std::string problem;
        if (!lookup_->finished(addresses_, problem)) return;
        lookup_.reset();
        if (addresses_.empty()) {
            status_ = {Condition::CannotResolve, 0, '"' + where_.host + "\": " + problem};
            trace("cannot resolve \"" + where_.host + "\": " + problem);
            state_ = State::Waiting;
            return;
        }
        nextAddress_ = 0;
        connectNext(now);
    }

    // Tries the addresses in turn, as far as each fails at once.
    void connectNext(Clock::time_point now)
    {
        ErrorCode error = 0;
        while (nextAddress_ < addresses_.size()) {
            socket_ = net::connect(addresses_[nextAddress_++], error);
            if (socket_) {
                connectStarted_ = now;
                state_ = State::Connecting;
                progress({Condition::Connecting});
                return;
            }
        }
        status_ = {Condition::CannotConnect, error};
        trace("connect", error);
        state_ = State::Waiting;
    }

    void checkConnect(Clock::time_point now)
    {
        ErrorCode error = 0;
        switch (socket_->progress(error)) {
        case net::Socket::Progress::Connecting:
            if (now - connectStarted_ < connectLimit) return;
            socket_.reset();
            if (nextAddress_ < addresses_.size()) {
                connectNext(now);
            } else {
                const std::string silent = "no answer within " + std::to_string(connectLimit.count()) + " s";
                status_ = {Condition::CannotConnect, 0, silent};
                trace("connect: " + silent);
                state_ = State::Waiting;
            }
            return;
        case net::Socket::Progress::Failed:
            socket_.reset();
            if (nextAddress_ < addresses_.size()) {
                connectNext(now);
            } else {
                status_ = {Condition::CannotConnect, error};
                trace("connect", error);
                state_ = State::Waiting;
            }
            return;
        case net::Socket::Progress::Connected: break;
        }
        state_ = State::Connected;
        status_ = {Condition::Negotiating};
        lastTrace_.clear();
        parser_ = telnet::Parser();
        lastHeard_ = now;
        lastProbe_ = now;
        queue(telnet::negotiation(telnet::WILL, comPortOption));
    }

    void exchange(Clock::time_point now)
    {
        std::array<std::uint8_t, 512> buffer{};
        // Bounded, so that a server that sends without pause cannot hold
        // the caller.
        for (int reads = 0; reads < 16 && socket_; ++reads) {
            ErrorCode error = 0;
            const long received = socket_->receive(buffer, error);
            if (received == 0) break;
            if (received < 0) {
                status_ = {Condition::Lost, error, "closed by the server"};
                error != 0 ? trace("connection lost", error) : trace("connection closed by the server");
                lose();
                return;
            }
            lastHeard_ = now;
            for (const telnet::Event& event :
                 parser_.feed(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(received))))
                handle(event);
        }
        if (!socket_) return;
        if (comPortAccepted_) {
            if (now - lastHeard_ > silenceLimit) {
                status_ = {Condition::Lost, 0, "no answer for " + std::to_string(silenceLimit.count()) + " s"};
                trace("connection lost: no answer for " + std::to_string(silenceLimit.count()) + " s");
                lose();
                return;
            }
            if (now - lastProbe_ >= probeInterval) {
                lastProbe_ = now;
                // Every server answers a request for the baud rate; some
                // tell the inputs only when asked (ser2net does not watch
                // them by itself).
                queue(baudRateCommand(0));
                queue(command(NotifyModemState, std::span<const std::uint8_t>()));
            }
        }
        flush();
    }

    void handle(const telnet::Event& event)
    {
        using Kind = telnet::Event::Kind;
        const bool comPort = event.option == comPortOption;
        switch (event.kind) {
        case Kind::Do:
            if (!comPort) {
                queue(telnet::negotiation(telnet::WONT, event.option));
            } else if (!comPortAccepted_) {
                comPortAccepted_ = true;
                if (!modemState_) status_ = {Condition::WaitingForLines};
                sendEverything();
            }
            break;
        case Kind::Will:
            if (!comPort) {
                queue(telnet::negotiation(telnet::DONT, event.option));
            } else if (!acceptedServersOffer_) {
                acceptedServersOffer_ = true;
                queue(telnet::negotiation(telnet::DO, comPortOption));
            }
            break;
        case Kind::Dont:
            if (comPort) {
                status_ = {Condition::NotRfc2217};
                trace("the server refuses the Com Port option (RFC 2217): the lines cannot be reached");
                comPortAccepted_ = false;
                modemState_.reset();
            }
            break;
        case Kind::Wont: break;
        case Kind::Subnegotiation:
            if (comPort && event.payload.size() == 3 && event.payload[1] == notifyModemState) {
                countChanges(event.payload[2]);
                modemState_ = event.payload[2];
                status_ = {Condition::Open};
            }
            break;
        case Kind::BadSubnegotiation: break;
        }
    }

    // Each change of a line since the last notification counts once; a
    // change bit with the level as it was, twice: the line changed and came
    // back between two notifications. The first one of a session is the
    // state to count from. ser2net may send a notification twice, change
    // bits and all (it does as a session starts): the same byte twice in a
    // row is taken for that repeat.
    void countChanges(std::uint8_t state)
    {
        if (!modemState_ || state == *modemState_) return;
        for (const Input line : {Input::CTS, Input::DSR, Input::DCD, Input::RI}) {
            const std::uint8_t bit = modemBit(line);
            const bool changed = ((*modemState_ ^ state) & bit) != 0;
            transitions_[static_cast<std::size_t>(line)] += changed ? 1 : (state & changeBit(line)) != 0 ? 2 : 0;
        }
    }

    // A new server session knows nothing of ours: the settings, the
    // notifications wanted, the outputs as last set, and a request for the
    // inputs' state.
    void sendEverything()
    {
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
        queue(command(NotifyModemState, std::span<const std::uint8_t>()));
    }

    void sendControl(Output line)
    {
        const bool on = *wanted_[index(line)];
        queue(command(SetControl, controlCode(line, on)));
        sent_[index(line)] = on;
    }

    void queue(const std::vector<std::uint8_t>& bytes) { pending_.insert(pending_.end(), bytes.begin(), bytes.end()); }

    void flush()
    {
        if (!socket_ || state_ != State::Connected || pending_.empty()) return;
        ErrorCode error = 0;
        const long written = socket_->send(pending_, error);
        if (written < 0) {
            status_ = {Condition::Lost, error};
            trace("connection lost", error);
            lose();
            return;
        }
        pending_.erase(pending_.begin(), pending_.begin() + written);
    }

    // Back to waiting for the next attempt, knowing nothing of the lines.
    void lose()
    {
        socket_.reset();
        lookup_.reset();
        pending_.clear();
        comPortAccepted_ = false;
        acceptedServersOffer_ = false;
        modemState_.reset();
        sent_ = {};
        state_ = State::Waiting;
    }

    // A step towards a connection, said unless the last attempt failed: that
    // failure stays the news until a connection is made.
    void progress(Status next)
    {
        switch (status_.condition) {
        case Condition::CannotResolve:
        case Condition::CannotConnect:
        case Condition::Lost:
        case Condition::NotRfc2217: return;
        default: status_ = std::move(next);
        }
    }

    // A failure that lasts is traced once, not at every attempt.
    void trace(const std::string& what, ErrorCode error = 0)
    {
        std::string line = what;
        if (error != 0) line += ": " + platform::reason(error);
        if (line == lastTrace_) return;
        lastTrace_ = line;
        traceFailure(url_, line);
    }

    const std::string url_;
    const RemoteUrl where_;
    const Settings settings_;
    Clock::time_point (*now_)();

    State state_ = State::Waiting;
    Clock::time_point lastAttempt_{};
    std::unique_ptr<net::Lookup> lookup_;
    std::vector<net::Address> addresses_;
    std::size_t nextAddress_ = 0;
    std::unique_ptr<net::Socket> socket_;
    Clock::time_point connectStarted_{};

    telnet::Parser parser_;
    std::vector<std::uint8_t> pending_;
    Clock::time_point lastHeard_{};
    Clock::time_point lastProbe_{};
    bool comPortAccepted_ = false;
    bool acceptedServersOffer_ = false;
    std::optional<std::uint8_t> modemState_;
    std::array<std::uint32_t, inputCount> transitions_{};  // see countChanges()
    MissedChanges missed_;
    std::array<std::optional<bool>, lineCount> wanted_{};
    std::array<std::optional<bool>, lineCount> sent_{};
    std::string lastTrace_;
    Status status_{Condition::LookingUp};
};

}  // namespace

std::unique_ptr<Device> open(const std::string& url, const RemoteUrl& where, const Settings& settings,
                             Clock::time_point (*now)())
{
    return std::make_unique<RemoteDevice>(url, where, settings, now);
}

}  // namespace port::rfc2217
