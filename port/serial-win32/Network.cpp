// The network API of the remote port on Windows: Winsock, started by each
// user of it and cleaned up when that user is done; lookups in a thread of
// their own that keeps this DLL loaded until it has finished.
#include "Network.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace port::net {
namespace {

static_assert(sizeof(sockaddr_storage) <= sizeof(Address::bytes));

bool startWinsock()
{
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

// What a connect's error means, where Winsock's own words would not tell.
std::optional<ConnectFailure> failureOf(ErrorCode error)
{
    switch (error) {
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH: return ConnectFailure::NoRoute;
    case WSAEACCES: return ConnectFailure::Forbidden;
    case WSAETIMEDOUT: return ConnectFailure::NoAnswer;
    case WSAECONNREFUSED: return ConnectFailure::NothingListens;
    case WSAEADDRNOTAVAIL:
    case WSAEAFNOSUPPORT: return ConnectFailure::NoLocalAddress;
    }
    return std::nullopt;
}

Error failedConnect(ErrorCode error) { return connectError(error, failureOf(error)); }

// What a lookup's thread and its Lookup share: whichever of the two lets
// go last frees it, so that a lookup given up goes on harmlessly.
struct Shared : CHeap {
    Text host;
    Text service;
    HMODULE module = nullptr;
    std::atomic<bool> done{false};
    Addresses addresses;
    Text problem;
    std::atomic<int> owners{2};
};

void letGo(Shared* shared)
{
    if (--shared->owners == 0) delete shared;
}

DWORD WINAPI resolve(void* argument)
{
    auto* shared = static_cast<Shared*>(argument);
    const HMODULE module = shared->module;
    const bool started = startWinsock();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // No AI_NUMERICSERV: it is Vista's, and XP's getaddrinfo documents only
    // AI_PASSIVE, AI_CANONNAME and AI_NUMERICHOST. The service is always a
    // port number, which getaddrinfo reads as one without it.
    addrinfo* result = nullptr;
    const int status =
        started ? getaddrinfo(shared->host.c_str(), shared->service.c_str(), &hints, &result) : WSANOTINITIALISED;
    if (status != 0) {
        shared->problem = platform::reason(static_cast<ErrorCode>(status));
    } else {
        for (const addrinfo* info = result; info != nullptr; info = info->ai_next) {
            Address address;
            std::memcpy(address.bytes.data(), info->ai_addr, info->ai_addrlen);
            address.length = static_cast<int>(info->ai_addrlen);
            (void)shared->addresses.try_push_back(address);
        }
        freeaddrinfo(result);
        if (shared->addresses.empty()) shared->problem = "no address";
    }
    if (started) WSACleanup();
    shared->done.store(true);
    letGo(shared);
    FreeLibraryAndExitThread(module, 0);
}

class ThreadLookup final : public Lookup {
public:
    explicit ThreadLookup(Shared* shared) : shared_(shared) {}
    explicit ThreadLookup(const Text& failure) : failure_(failure) {}
    ~ThreadLookup() override
    {
        if (shared_ != nullptr) letGo(shared_);
    }
    ThreadLookup(const ThreadLookup&) = delete;
    ThreadLookup& operator=(const ThreadLookup&) = delete;

    std::optional<Result<Addresses>> finished() override
    {
        if (shared_ == nullptr) return Error{0, failure_};
        if (!shared_->done.load()) return std::nullopt;
        if (shared_->addresses.empty()) return Error{0, shared_->problem};
        return shared_->addresses;
    }

private:
    Shared* shared_ = nullptr;
    Text failure_;
};

Result<std::unique_ptr<Lookup>> failedLookup(const Text& problem)
{
    if (auto lookup = std::make_unique<ThreadLookup>(problem)) return lookup;
    return Error{0, outOfMemory};
}

ErrorCode lastError() { return static_cast<ErrorCode>(WSAGetLastError()); }

class TcpSocket final : public Socket {
public:
    explicit TcpSocket(SOCKET socket) : socket_(socket) {}
    ~TcpSocket() override
    {
        closesocket(socket_);
        WSACleanup();
    }
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    Result<Progress> progress() override
    {
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket_, &writable);
        FD_SET(socket_, &failed);
        timeval now{0, 0};
        if (select(0, nullptr, &writable, &failed, &now) == SOCKET_ERROR) return Error{lastError()};
        if (FD_ISSET(socket_, &writable)) return Progress::Connected;
        if (!FD_ISSET(socket_, &failed)) return Progress::Connecting;
        int status = 0;
        int length = sizeof status;
        getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&status), &length);
        return failedConnect(status != 0 ? static_cast<ErrorCode>(status) : static_cast<ErrorCode>(WSAECONNREFUSED));
    }

    Result<std::size_t> send(std::span<const std::uint8_t> bytes) override
    {
        const int sent =
            ::send(socket_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
        if (sent != SOCKET_ERROR) return static_cast<std::size_t>(sent);
        if (WSAGetLastError() == WSAEWOULDBLOCK) return std::size_t{0};
        return Error{lastError()};
    }

    Result<std::size_t> receive(std::span<std::uint8_t> buffer) override
    {
        const int received =
            ::recv(socket_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
        if (received > 0) return static_cast<std::size_t>(received);
        if (received == 0) return Error{0, closedByServer};
        if (WSAGetLastError() == WSAEWOULDBLOCK) return std::size_t{0};
        return Error{lastError()};
    }

private:
    SOCKET socket_;
};

}  // namespace

// A lookup that the system cannot start is one that fails: finished() tells why.
Result<std::unique_ptr<Lookup>> lookUp(const Text& host, unsigned port)
{
    auto* shared = new Shared;
    if (shared == nullptr) return Error{0, outOfMemory};
    shared->host = host;
    shared->service = join(port);
    // The thread holds this DLL loaded until it ends, so that unloading the
    // library while a lookup runs cannot pull its code away.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&resolve),
                            &shared->module)) {
        const ErrorCode error = GetLastError();
        delete shared;
        return failedLookup("GetModuleHandleEx: " + platform::reason(error));
    }
    const HANDLE thread = CreateThread(nullptr, 0, resolve, shared, 0, nullptr);
    if (thread == nullptr) {
        const ErrorCode error = GetLastError();
        FreeLibrary(shared->module);
        delete shared;
        return failedLookup("CreateThread: " + platform::reason(error));
    }
    CloseHandle(thread);
    if (auto lookup = std::make_unique<ThreadLookup>(shared)) return lookup;
    letGo(shared);  // the thread lets go of the rest
    return Error{0, outOfMemory};
}

Result<std::unique_ptr<Socket>> connect(const Address& address)
{
    if (!startWinsock()) return Error{lastError()};
    const auto* target = reinterpret_cast<const sockaddr*>(address.bytes.data());
    const SOCKET socket = ::socket(target->sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        const ErrorCode error = lastError();
        WSACleanup();
        return Error{error};
    }
    auto result = std::make_unique<TcpSocket>(socket);
    if (!result) {
        closesocket(socket);
        WSACleanup();
        return Error{WSA_NOT_ENOUGH_MEMORY};
    }
    u_long nonBlocking = 1;
    // Each change of a line is a few bytes that should leave at once.
    const BOOL on = TRUE;
    // A small receive buffer bounds what the system takes in for us between
    // two calls, and so the work that a server sending without pause leaves
    // to the next call.
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0 ||
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBufferSize),
                   sizeof receiveBufferSize) != 0 ||
        (::connect(socket, target, address.length) != 0 && WSAGetLastError() != WSAEWOULDBLOCK))
        return failedConnect(lastError());
    return result;
}

}  // namespace port::net
