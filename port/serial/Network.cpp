// The network API of the remote port on Linux: glibc's asynchronous
// getaddrinfo_a for lookups, which runs in threads of the C library, and
// non-blocking BSD sockets, each with a thread that sends what later()
// gives it at its time.
#include "Network.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace port::net {
namespace {

static_assert(sizeof(sockaddr_storage) <= sizeof(Address::bytes));

// A lookup and the memory that the C library writes its answer into.
struct Request {
    std::string host;
    std::string service;
    addrinfo hints{};
    gaicb block{};
};

// Lookups given up while the C library still works on them: their memory is
// kept until it is done with them. Never destroyed, so that a lookup still
// running when the program ends writes into memory that still exists.
std::vector<Request*>& abandoned()
{
    static auto* requests = new std::vector<Request*>;
    return *requests;
}

void release(Request* request)
{
    if (request->block.ar_result != nullptr) freeaddrinfo(request->block.ar_result);
    delete request;
}

void releaseFinished()
{
    auto& requests = abandoned();
    std::erase_if(requests, [](Request* request) {
        if (gai_error(&request->block) == EAI_INPROGRESS) return false;
        release(request);
        return true;
    });
}

class GaiLookup final : public Lookup {
public:
    explicit GaiLookup(Request* request) : request_(request) {}

    ~GaiLookup() override
    {
        if (request_ == nullptr) return;
        if (gai_cancel(&request_->block) == EAI_NOTCANCELED)
            abandoned().push_back(request_);
        else
            release(request_);
    }

    GaiLookup(const GaiLookup&) = delete;
    GaiLookup& operator=(const GaiLookup&) = delete;

    std::optional<Result<Addresses>> finished() override
    {
        if (failure_) return Error{0, *failure_};
        const int status = gai_error(&request_->block);
        if (status == EAI_INPROGRESS) return std::nullopt;
        if (status != 0) return Error{0, status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status)};
        Addresses addresses;
        for (const addrinfo* info = request_->block.ar_result; info != nullptr; info = info->ai_next) {
            Address address;
            std::memcpy(address.bytes.data(), info->ai_addr, info->ai_addrlen);
            address.length = static_cast<int>(info->ai_addrlen);
            (void)addresses.try_push_back(address);
        }
        if (addresses.empty()) return Error{0, "no address"};
        return addresses;
    }

    // A lookup that could not even be started.
    explicit GaiLookup(const Text& failure) : request_(nullptr), failure_(failure) {}

private:
    Request* request_;
    std::optional<Text> failure_;
};

ErrorCode lastError() { return static_cast<ErrorCode>(errno); }

// What a connect's error means, where the system's own words would not tell.
std::optional<ConnectFailure> failureOf(int error)
{
    switch (error) {
    case EINVAL:  // a blackhole route
    case EHOSTUNREACH:
    case ENETUNREACH: return ConnectFailure::NoRoute;
    case EACCES:
    case EPERM: return ConnectFailure::Forbidden;
    case ETIMEDOUT: return ConnectFailure::NoAnswer;
    case ECONNREFUSED: return ConnectFailure::NothingListens;
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT: return ConnectFailure::NoLocalAddress;
    }
    return std::nullopt;
}

Error failedConnect(int error) { return connectError(static_cast<ErrorCode>(error), failureOf(error)); }

// The steady clock's time of a CLOCK_REALTIME stamp, by its age now.
Socket::Clock::time_point steadyTime(const timespec& stamp)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto age =
        std::chrono::seconds(now.tv_sec - stamp.tv_sec) + std::chrono::nanoseconds(now.tv_nsec - stamp.tv_nsec);
    return Socket::Clock::now() - std::max(std::chrono::nanoseconds::zero(), std::chrono::nanoseconds(age));
}

class TcpSocket final : public Socket {
public:
    explicit TcpSocket(int fd) : fd_(fd) {}
    ~TcpSocket() override
    {
        if (thread_) {
            {
                const std::lock_guard lock(mutex_);
                ending_ = true;
            }
            wake_.notify_one();
            pthread_join(*thread_, nullptr);
        }
        ::close(fd_);
    }
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    Result<Progress> progress() override
    {
        pollfd entry{fd_, POLLOUT, 0};
        if (poll(&entry, 1, 0) < 0) return Error{lastError()};
        if (entry.revents == 0) return Progress::Connecting;
        int status = 0;
        socklen_t length = sizeof status;
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &status, &length) != 0) status = errno;
        if (status != 0) return failedConnect(status);
        return Progress::Connected;
    }

    Result<std::size_t> send(std::span<const std::uint8_t> bytes) override
    {
        const std::lock_guard lock(mutex_);
        scheduled_.reset();
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return static_cast<std::size_t>(sent);
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
        return Error{lastError()};
    }

    Result<std::size_t> receive(std::span<std::uint8_t> buffer) override
    {
        iovec piece{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_iov = &piece;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t received = ::recvmsg(fd_, &message, MSG_DONTWAIT);
        arrival_.reset();
        if (received > 0) {
            for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header))
                if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec stamp{};
                    std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
                    arrival_ = steadyTime(stamp);
                }
            return static_cast<std::size_t>(received);
        }
        if (received == 0) return Error{0, closedByServer};
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::size_t{0};
        return Error{lastError()};
    }

    std::optional<Clock::time_point> arrival() const override { return arrival_; }

    bool later(std::span<const std::uint8_t> bytes, Clock::time_point at) override
    {
        if (bytes.size() > Scheduled::Bytes::capacity()) return false;
        const std::lock_guard lock(mutex_);
        if (!thread_) {
            pthread_t thread{};
            if (pthread_create(&thread, nullptr, &TcpSocket::sendOnTime, this) != 0) return false;
            thread_ = thread;
        }
        scheduled_ = Scheduled{{}, at};
        for (const std::uint8_t byte : bytes) (void)scheduled_->bytes.try_push_back(byte);
        wake_.notify_one();
        return true;
    }

    std::optional<Clock::time_point> sentLater() override
    {
        const std::lock_guard lock(mutex_);
        return std::exchange(sentLater_, std::nullopt);
    }

private:
    struct Scheduled {
        using Bytes = InplaceVector<std::uint8_t, 64>;
        Bytes bytes;
        Clock::time_point at;
    };

    // The socket's thread: waits for what later() gives, and sends it at its
    // time unless a send() has come first. Holds the lock only to send,
    // which never waits.
    static void* sendOnTime(void* self)
    {
        auto& socket = *static_cast<TcpSocket*>(self);
        std::unique_lock lock(socket.mutex_);
        while (!socket.ending_) {
            if (!socket.scheduled_) {
                socket.wake_.wait(lock);
                continue;
            }
            const auto at = socket.scheduled_->at;
            if (Clock::now() < at) {
                socket.wake_.wait_until(lock, at);
                continue;
            }
            const auto& bytes = socket.scheduled_->bytes;
            const ssize_t sent = ::send(socket.fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            // A send cut short would leave half a message: what a small
            // message cannot fit in leaves it to the caller's next call.
            if (sent == static_cast<ssize_t>(bytes.size())) socket.sentLater_ = Clock::now();
            socket.scheduled_.reset();
        }
        return nullptr;
    }

    int fd_;
    std::optional<Clock::time_point> arrival_;
    std::mutex mutex_;  // over the socket's sends and what follows
    std::condition_variable wake_;
    std::optional<pthread_t> thread_;
    std::optional<Scheduled> scheduled_;
    std::optional<Clock::time_point> sentLater_;
    bool ending_ = false;
};

}  // namespace

Result<std::unique_ptr<Lookup>> lookUp(const Text& host, unsigned port)
{
    releaseFinished();
    auto* request = new Request{std::string(host), std::to_string(port), {}, {}};
    request->hints.ai_socktype = SOCK_STREAM;
    request->hints.ai_protocol = IPPROTO_TCP;
    // No AI_ADDRCONFIG: it counts only addresses other than loopback, so it
    // refuses ::1 on a host without IPv6 addresses and 127.0.0.1 on one
    // with IPv6 only. An address of a family the host lacks fails its
    // connect at once, and the next address is tried.
    request->hints.ai_flags = AI_NUMERICSERV;
    request->block.ar_name = request->host.c_str();
    request->block.ar_service = request->service.c_str();
    request->block.ar_request = &request->hints;
    gaicb* list[] = {&request->block};
    const int status = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
    if (status != 0) {
        delete request;
        if (auto failed = std::make_unique<GaiLookup>(Text(gai_strerror(status)))) return failed;
        return Error{0, outOfMemory};
    }
    if (auto lookup = std::make_unique<GaiLookup>(request)) return lookup;
    // Running already: the C library is left its memory, as when a lookup
    // is given up.
    abandoned().push_back(request);
    return Error{0, outOfMemory};
}

Result<std::unique_ptr<Socket>> connect(const Address& address)
{
    const auto* target = reinterpret_cast<const sockaddr*>(address.bytes.data());
    const int fd = ::socket(target->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return Error{lastError()};
    // Each change of a line is a few bytes that should leave at once.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A small receive buffer bounds what the system takes in for us between
    // two calls, and so the work that a server sending without pause leaves
    // to the next call, and to the close.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferSize, sizeof receiveBufferSize);
    // The kernel's time of arrival of what is read: an answer is on time
    // by it, however late the next call reads it.
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (::connect(fd, target, static_cast<socklen_t>(address.length)) != 0 && errno != EINPROGRESS) {
        const int error = errno;
        ::close(fd);
        return failedConnect(error);
    }
    return std::make_unique<TcpSocket>(fd);
}

}  // namespace port::net
