#pragma once
// A TCP socket with the habits the device link needs: every wait has a
// time-out, "receive N bytes" is a receive-exactly loop, sends never raise
// SIGPIPE, and the descriptor is closed by the destructor.
//
// Threads: one owner thread at a time; Shutdown may be called from another
// thread to make a blocked peer call return.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

// Results of the transfer calls below, besides the byte count.
enum SocketResult : int {
    SOCKET_CLOSED = 0,       // the peer closed the connection
    SOCKET_ERROR = -1,
    SOCKET_TIMEOUT = -2,
    SOCKET_CANCELLED = -3,   // the cancel predicate asked to stop
};

// Waits longer than this are cut in slices so that a cancel predicate is seen.
inline constexpr long SOCKET_WAIT_SLICE_MS = 100;

class CSocket {
public:
    CSocket() = default;
    explicit CSocket(int fd) : m_fd(fd) {}
    ~CSocket() { Close(); }
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;
    CSocket(CSocket&& other) noexcept : m_fd(other.m_fd.exchange(-1)) {}
    CSocket& operator=(CSocket&& other) noexcept;

    bool Open();
    bool IsOpen() const { return m_fd.load() >= 0; }
    int Descriptor() const { return m_fd.load(); }

    // Binds to a local port on any local address (0: any port).
    bool BindLocal(std::uint16_t port);
    // address: IPv4, first octet most significant.
    bool Connect(std::uint32_t address, std::uint16_t port, long timeoutMs);
    bool Listen(std::uint32_t address, std::uint16_t port, int backlog = 4);
    // A connected socket, or a closed one on time-out / error.
    CSocket Accept(long timeoutMs);

    // Sends all n bytes: returns n, or the bytes sent before a failure
    // (never n then), or SOCKET_ERROR / SOCKET_TIMEOUT when nothing went.
    long SendAll(const void* data, std::size_t n, long timeoutMs);
    // Receives exactly n bytes: returns n, SOCKET_CLOSED, SOCKET_ERROR,
    // SOCKET_TIMEOUT or SOCKET_CANCELLED. timeoutMs < 0 waits without limit
    // (then only the cancel predicate ends the wait).
    long RecvAll(void* data, std::size_t n, long timeoutMs, const std::function<bool()>& cancel = {});
    // One receive of at most n bytes: the count, or a result as above.
    long RecvSome(void* data, std::size_t n, long timeoutMs);
    // Discards whatever has already arrived; false when the peer closed or failed.
    bool DiscardPending();

    // 1 readable, 0 time-out, -1 error.
    int WaitReadable(long timeoutMs) const;

    void Shutdown();
    void Close();

private:
    int WaitFor(short events, long timeoutMs) const;
    std::atomic<int> m_fd{-1};
};
