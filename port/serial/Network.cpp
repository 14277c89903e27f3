// The network API of the remote port on Linux: glibc's asynchronous
// getaddrinfo_a for lookups, which runs in threads of the C library, and
// non-blocking BSD sockets.
#include "Network.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

class TcpSocket final : public Socket {
public:
    explicit TcpSocket(int fd) : fd_(fd) {}
    ~TcpSocket() override { ::close(fd_); }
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
        if (status != 0) return Error{static_cast<ErrorCode>(status)};
        return Progress::Connected;
    }

    Result<std::size_t> send(std::span<const std::uint8_t> bytes) override
    {
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return static_cast<std::size_t>(sent);
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
        return Error{lastError()};
    }

    Result<std::size_t> receive(std::span<std::uint8_t> buffer) override
    {
        const ssize_t received = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received > 0) return static_cast<std::size_t>(received);
        if (received == 0) return Error{0, closedByServer};
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::size_t{0};
        return Error{lastError()};
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<Lookup> lookUp(const Text& host, unsigned port)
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
        return std::make_unique<GaiLookup>(Text(gai_strerror(status)));
    }
    return std::make_unique<GaiLookup>(request);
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
    if (::connect(fd, target, static_cast<socklen_t>(address.length)) != 0 && errno != EINPROGRESS) {
        const ErrorCode error = lastError();
        ::close(fd);
        return Error{error};
    }
    return std::make_unique<TcpSocket>(fd);
}

}  // namespace port::net
