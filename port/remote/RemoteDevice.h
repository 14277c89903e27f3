// The device of a remote port (rfc2217::open): a state machine advanced by
// each request made on it: waiting for the next attempt, looking the host
// up, connecting, then connected, reading what the server sent and writing
// what is pending. It never waits, and every phase has a deadline: the
// connect, the server's agreement to the Com Port option, each answer to
// the keep-alive and each output's confirmation. A server that misses one,
// refuses the option, sends what no server should or reads nothing is let
// go and tried again at the next attempt. A failure that repeats stays the
// condition, and its trace line is written once, until something new
// happens. The keep-alive asks for the inputs just before the caller's next
// refresh (sent by the socket's own thread where it has one), so that the
// refresh shows what the server knew then.
#pragma once

#include <Port.h>

#include "Condition.h"
#include "MissedChanges.h"
#include "Network.h"
#include "Platform.h"
#include "RemoteUrl.h"
#include "Rfc2217.h"
#include "Telnet.h"
#include "Text.h"

#include <array>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace port::rfc2217 {

class RemoteDevice final : public Device {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the first attempt.
    RemoteDevice(const Text& url, const RemoteUrl& where, const Settings& settings, Clock::time_point (*now)());

    // Ends a break that TXD holds.
    ~RemoteDevice() override;

    RemoteDevice(const RemoteDevice&) = delete;
    RemoteDevice& operator=(const RemoteDevice&) = delete;

    Result<void> drive(Output line, bool on) override;

    // The four reads of one tick give one state, even when the session ends
    // between two of them: a snapshot is taken at the first read after the
    // outputs were driven, or at a read of a line already read from it.
    Result<bool> read(Input line) override;

    void abandon() override;
    const Status* status() const override { return &status_; }
    unsigned missedChanges(Input line, bool on) override;

    // The notifications' changes, each at the time its bytes arrived where
    // the system tells it (else when they were read). Given only as a tick
    // begins, so that what the tick's reads show comes after them.
    bool timedChanges(TimedChanges& changes) override;

private:
    enum class State { Waiting, LookingUp, Connecting, Connected };

    // A bit for each input, by its place in the enum.
    static constexpr unsigned allInputs = (1U << inputCount) - 1;
    static constexpr std::size_t lineCount = 3;  // the outputs
    // SET-CONTROL requests awaiting their answer that are remembered; a
    // server that answers none must not make the list grow.
    static constexpr std::size_t maxControlsAsked = 16;
    // The server's refusals told once an open; past them, each is told
    // again when it comes.
    static constexpr std::size_t maxRefusals = 8;

    // An output asked of the server, awaiting its answer.
    struct Asked {
        std::uint8_t code = 0;
        Clock::time_point at{};
    };

    void advance();
    void startAttempt(Clock::time_point now);
    void checkLookup(Clock::time_point now);
    void connectNext(Clock::time_point now);
    void connectFailed(Clock::time_point now, ErrorCode error, const Text& fact = {});
    void waitAfterConnectFailure(ErrorCode error, const Text& fact = {});
    void checkConnect(Clock::time_point now);
    void exchange(Clock::time_point now);
    void readWhatArrived(Clock::time_point now);
    void sendWhatIsDue(Clock::time_point now);
    void handle(const telnet::Event& event, Clock::time_point now);
    void tooLong();
    void closedByServer(Clock::time_point now);
    void checkDeadlines(Clock::time_point now);
    void probe(Clock::time_point now);
    void probeSent(Clock::time_point at);
    Clock::time_point nextProbe() const;
    void refreshStarted(Clock::time_point now);
    void updateStorms();
    void showLines();
    void countChanges(std::uint8_t state);
    void timeChanges(std::uint8_t state, Clock::time_point at);
    void giveReadsChanges();
    void answered(const telnet::Payload& payload, Clock::time_point now);
    void refuseOnce(std::bitset<256>& refused, std::uint8_t verb, std::uint8_t option);
    void sendEverything();
    void sendControl(Output line);
    void queue(std::span<const std::uint8_t> bytes);
    void flush();
    void lose();
    void progress(Status next);
    void refuse(const Text& what);
    void trace(const Text& what, ErrorCode error = 0);
    void endRepeats();

    const Text url_;
    const RemoteUrl where_;
    const Settings settings_;
    Clock::time_point (*now_)();

    State state_ = State::Waiting;
    Clock::time_point lastAttempt_{};
    Clock::duration retryDelay_ = attemptInterval;
    unsigned takenOver_ = 0;  // sessions that worked and were closed by the server without a word, in a row
    std::unique_ptr<net::Lookup> lookup_;
    net::Addresses addresses_;
    std::size_t nextAddress_ = 0;
    std::unique_ptr<net::Socket> socket_;
    Clock::time_point connectStarted_{};

    telnet::Parser parser_;
    // Small enough that parsing one full buffer stays well within the
    // read budget, even when it is all negotiations.
    std::array<std::uint8_t, 32768> buffer_{};
    InplaceVector<std::uint8_t, sendLimit> pending_;
    Clock::time_point connected_{};
    Clock::time_point accepted_{};
    Clock::time_point lastAnswer_{};
    Clock::time_point lastProbe_{};
    std::optional<Clock::time_point> unanswered_;  // the first keep-alive since the last answer
    Clock::time_point working_{};                  // the lines told or the keep-alive answered first, this session
    // The caller's refreshes, each begun by a read of a new snapshot; their
    // period the one that clients keep until the caller's own pace shows.
    Clock::time_point lastRefresh_{};
    Clock::duration refreshPeriod_ = std::chrono::milliseconds{PORT_REFRESH_MS};
    bool comPortAccepted_ = false;
    bool acceptedServersOffer_ = false;
    bool answeredOnce_ = false;
    bool breakOffAnsweredAsOn_ = false;  // see answersBreakOffAsOn()
    std::bitset<256> refusedDo_;
    std::bitset<256> refusedWill_;
    // The inputs as the server last told them; nothing while it has not:
    // not connected, the option not agreed yet, or a server that tells
    // nothing until asked or until a line changes.
    std::optional<std::uint8_t> modemState_;
    // From the first timedChanges() on: the changes not yet given.
    bool timing_ = false;
    TimedChanges timed_;
    // The changes of each line in the notifications of the last read, which
    // arrived by readAt_.
    struct ReadsChanges {
        unsigned transitions = 0;
        bool wasOn = false;  // before them
        bool on = false;     // after them
    };
    std::array<ReadsChanges, inputCount> readsChanges_{};
    Clock::time_point readAt_{};
    std::array<std::uint32_t, inputCount> transitions_{};  // see countChanges()
    MissedChanges missed_;
    // A line that changes more than twice between each of several reads is
    // said to change many times a second, not counted at each refresh.
    std::array<std::uint8_t, inputCount> busyReads_{};
    std::array<std::uint8_t, inputCount> calmReads_{};
    std::bitset<inputCount> storming_;
    // Set when the server never tells the inputs unasked while all are off
    // (notifiesChangesFromAllOff): from then on its silence means all off.
    // A server that neither answers the request for the inputs nor is
    // known so leaves them unknown until a line changes.
    std::optional<Clock::time_point> allOffFrom_;
    InplaceVector<Asked, maxControlsAsked> controlsAsked_;
    std::array<std::optional<bool>, lineCount> wanted_{};
    std::array<std::optional<bool>, lineCount> sent_{};
    std::optional<std::uint8_t> snapshot_;
    unsigned readSinceSnapshot_ = allInputs;
    // The settings and outputs the server has refused since the open, in
    // words, the latest last; a few at most, one for each kind of refusal.
    InplaceVector<Text, maxRefusals> refused_;
    // The last trace line, and how often it came since it was written.
    Text lastTrace_;
    unsigned traceRepeats_ = 0;
    Clock::time_point traceSince_{};
    Status status_{Condition::LookingUp};
};

}  // namespace port::rfc2217
