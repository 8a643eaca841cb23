/*
 * Wraps one IPv4 TCP descriptor, using poll for the waits and non-blocking calls for the
 * transfers. Connecting or listening needs Open first, while Accept returns a socket that is ready
 * for transfers. The transfer methods wait through WaitFor, try once without blocking, and wait
 * again if the socket was not ready after all. The descriptor is an atomic that becomes -1 on
 * Close, which is how the other methods recognise a closed socket.
 */
#include "core/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/DeviceProtocol.h"

namespace {

// Both arguments are in host byte order and are swapped here to network order.
sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

using Clock = std::chrono::steady_clock;

// Never negative, because poll would take a negative time-out as a wait without limit.
long MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<long>(left) : 0;
}

}  // namespace

// Takes dotted decimal IPv4 only, not host names. On failure address keeps its old value.
bool ParseDeviceAddress(const char* text, std::uint32_t& address) {
    if (!text)
        return false;
    in_addr parsed{};
    if (inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

CSocket& CSocket::operator=(CSocket&& other) noexcept {
    // Without this test a self-assignment would close the descriptor it is meant to keep.
    if (this != &other) {
        Close();
        m_fd = other.m_fd.exchange(-1);
    }
    return *this;
}

bool CSocket::Open() {
    Close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    m_fd = fd;
    return true;
}

bool CSocket::BindLocal(std::uint16_t port) {
    // Must be set before bind to have an effect; it lets the port be bound again while old
    // connections on it are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = MakeAddress(INADDR_ANY, port);
    return ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

int CSocket::WaitFor(short events, long timeoutMs) const {
    pollfd p{m_fd.load(), events, 0};
    // poll ignores negative descriptors and would sit out the whole time-out, so a closed socket
    // is reported here.
    if (p.fd < 0)
        return -1;
    for (;;) {
        const int rc = ::poll(&p, 1, static_cast<int>(timeoutMs < 0 ? -1 : timeoutMs));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return rc;
        // A readable or writable socket that also reports an error or a hang-up
        // is let through: the next call reports the reason.
        return 1;
    }
}

int CSocket::WaitReadable(long timeoutMs) const { return WaitFor(POLLIN, timeoutMs); }

bool CSocket::Connect(std::uint32_t address, std::uint16_t port, long timeoutMs) {
    const int fd = m_fd.load();
    if (fd < 0)
        return false;
    // A blocking connect would follow the system's own time-out, so the socket is made
    // non-blocking for this call and gets its old flags back on success and failure alike.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    sockaddr_in sa = MakeAddress(address, port);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (rc != 0 && errno == EINPROGRESS) {
        if (WaitFor(POLLOUT, timeoutMs) == 1) {
            // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
            // On a time-out rc keeps its failure value.
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
            rc = error == 0 ? 0 : -1;
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    // The descriptor stays open after a failure; closing it is left to the caller or the
    // destructor.
    if (rc != 0)
        return false;
    // Sends small messages at once instead of holding them back to be merged.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

bool CSocket::Listen(std::uint32_t address, std::uint16_t port, int backlog) {
    const int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = MakeAddress(address, port);
    return ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(m_fd, backlog) == 0;
}

CSocket CSocket::Accept(long timeoutMs) {
    if (WaitFor(POLLIN, timeoutMs) != 1)
        return CSocket();
    // The accepted descriptor does not inherit close-on-exec, so it is asked for again. A failure
    // gives -1, which makes a closed CSocket.
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return CSocket(fd);
}

long CSocket::SendAll(const void* data, std::size_t n, long timeoutMs) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // One deadline covers the whole transfer, so progress in small pieces does not extend the time
    // allowed for waiting.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    std::size_t sent = 0;
    while (sent < n) {
        const int ready = WaitFor(POLLOUT, timeoutMs < 0 ? -1 : MsLeft(deadline));
        if (ready <= 0)
            return sent > 0 ? static_cast<long>(sent) : (ready == 0 ? long{SOCKET_TIMEOUT} : long{SOCKET_ERROR});
        // Writable does not mean room for all the remaining bytes. MSG_DONTWAIT takes what fits
        // instead of blocking past the deadline.
        const ssize_t rc = ::send(m_fd, bytes + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (rc < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return sent > 0 ? static_cast<long>(sent) : long{SOCKET_ERROR};
        }
        sent += static_cast<std::size_t>(rc);
    }
    return static_cast<long>(n);
}

// On a result other than n, bytes already received are in data but their count is lost, so the
// caller no longer knows its place in the stream.
long CSocket::RecvAll(void* data, std::size_t n, long timeoutMs, const std::function<bool()>& cancel) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    std::size_t got = 0;
    while (got < n) {
        if (cancel && cancel())
            return SOCKET_CANCELLED;
        // With a cancel predicate a time-out of 250 ms becomes waits of about 100, 100 and 50 ms,
        // with the predicate asked before each. Without one it is a single wait.
        long wait = timeoutMs < 0 ? SOCKET_WAIT_SLICE_MS : MsLeft(deadline);
        if (cancel && wait > SOCKET_WAIT_SLICE_MS)
            wait = SOCKET_WAIT_SLICE_MS;
        const int ready = WaitFor(POLLIN, wait);
        if (ready < 0)
            return SOCKET_ERROR;
        if (ready == 0) {
            // An empty wait may be just the end of a slice; it is a time-out only once the
            // deadline has passed.
            if (timeoutMs >= 0 && MsLeft(deadline) == 0)
                return SOCKET_TIMEOUT;
            continue;
        }
        const ssize_t rc = ::recv(m_fd, bytes + got, n - got, MSG_DONTWAIT);
        if (rc == 0)
            return SOCKET_CLOSED;
        if (rc < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return SOCKET_ERROR;
        }
        got += static_cast<std::size_t>(rc);
    }
    return static_cast<long>(n);
}

long CSocket::RecvSome(void* data, std::size_t n, long timeoutMs) {
    for (;;) {
        const int ready = WaitFor(POLLIN, timeoutMs);
        if (ready < 0)
            return SOCKET_ERROR;
        if (ready == 0)
            return SOCKET_TIMEOUT;
        const ssize_t rc = ::recv(m_fd, data, n, MSG_DONTWAIT);
        if (rc == 0)
            return SOCKET_CLOSED;
        if (rc < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return SOCKET_ERROR;
        }
        return static_cast<long>(rc);
    }
}

bool CSocket::DiscardPending() {
    std::uint8_t scratch[16384];
    for (;;) {
        const ssize_t rc = ::recv(m_fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (rc > 0)
            continue;
        if (rc == 0)
            return false;
        // Having nothing left to read is the normal end and counts as success.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

// The descriptor number stays reserved until Close, so a thread still using it cannot hit another
// file that was given the same number.
void CSocket::Shutdown() {
    const int fd = m_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void CSocket::Close() {
    // The exchange lets one caller get the descriptor, so a second Close does nothing.
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}
