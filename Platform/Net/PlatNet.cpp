/*
 * Opens, accepts and drives TCP sockets on loopback addresses. NetParseLoopback turns text into an
 * address, and NetConnect or NetListen makes a socket from it through NetOpenFor, which checks the
 * address again in case the caller filled it in by hand. Sockets are handed out non-blocking, and
 * sending and receiving wait with poll instead. A shared atomic counter goes up in NetTrack and
 * down in NetClose, so sockets made here must be closed through NetClose to keep it right.
 */
#include "PlatNet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace plat {

namespace {

std::atomic<int> g_netOpenSockets{0};

bool NetIsLoopback(const NetAddress& a)
{
    if (!a.ipv6)
        return a.bytes[0] == 127;
    for (int i = 0; i < 15; ++i)
        if (a.bytes[i] != 0)
            return false;
    return a.bytes[15] == 1;
}

int NetTrack(int s)
{
    if (s >= 0)
        ++g_netOpenSockets;
    return s;
}

void NetSetNonBlocking(int s)
{
    const int flags = fcntl(s, F_GETFL, 0);
    fcntl(s, F_SETFL, flags | O_NONBLOCK);
}

// The address bytes are already in network order and are copied as they stand; only the port is
// converted.
socklen_t NetToSockaddr(const NetAddress& a, sockaddr_storage* out)
{
    std::memset(out, 0, sizeof *out);
    if (a.ipv6) {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(out);
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(a.port);
        std::memcpy(&s6->sin6_addr, a.bytes, 16);
        return sizeof *s6;
    }
    auto* s4 = reinterpret_cast<sockaddr_in*>(out);
    s4->sin_family = AF_INET;
    s4->sin_port = htons(a.port);
    std::memcpy(&s4->sin_addr, a.bytes, 4);
    return sizeof *s4;
}

// A TCP socket for a loopback address, or -1 (for any other address before
// a socket is made).
int NetOpenFor(const NetAddress& address, sockaddr_storage* sa, socklen_t* len)
{
    if (!NetIsLoopback(address))
        return -1;
    *len = NetToSockaddr(address, sa);
    return NetTrack(socket(sa->ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

bool NetWait(int s, short events, int timeoutMs)
{
    pollfd p{s, events, 0};
    int r;
    // A signal restarts the poll with the full timeout. An error or hang-up also counts as ready,
    // and the caller's next socket call then reports it.
    do
        r = poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

}  // namespace

bool NetParseLoopback(const char* text, uint16_t defaultPort, NetAddress* out)
{
    if (!text || !out || std::strlen(text) > 64)
        return false;
    std::string host = text, port;
    NetAddress a;
    if (host.size() && host[0] == '[') {
        // In "[::1]:9011" close is 4, so the port text starts at index 6 and the host is the three
        // characters from index 1.
        const size_t close = host.find(']');
        if (close == std::string::npos)
            return false;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':')
                return false;
            port = host.substr(close + 2);
        }
        host = host.substr(1, close - 1);
        a.ipv6 = true;
    } else if (host.find(':') != host.rfind(':')) {
        a.ipv6 = true;  // a bare IPv6 address carries no port
    } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
        port = host.substr(colon + 1);
        host.resize(colon);
    }
    if (inet_pton(a.ipv6 ? AF_INET6 : AF_INET, host.c_str(), a.bytes) != 1)
        return false;
    a.port = defaultPort;
    if (!port.empty()) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(port.c_str(), &end, 10);
        // The first character must be a digit because strtoul would also take blanks or a sign.
        // Trailing text leaves *end nonzero, and an overflow comes back as a value above 65535.
        // Port 0 is refused in the text but can still come in as defaultPort.
        if (*end || port[0] < '0' || port[0] > '9' || n == 0 || n > 65535)
            return false;
        a.port = uint16_t(n);
    }
    if (!NetIsLoopback(a))
        return false;
    *out = a;
    return true;
}

int NetConnect(const NetAddress& address)
{
    sockaddr_storage sa;
    socklen_t len;
    const int s = NetOpenFor(address, &sa, &len);
    if (s < 0)
        return -1;
    if (connect(s, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
        NetClose(s);
        return -1;
    }
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Switched only after the connect, which so blocks until it has succeeded or failed; a
    // non-blocking connect could return early with EINPROGRESS and be taken as a failure.
    NetSetNonBlocking(s);
    return s;
}

int NetListen(const NetAddress& address)
{
    sockaddr_storage sa;
    socklen_t len;
    const int s = NetOpenFor(address, &sa, &len);
    if (s < 0)
        return -1;
    const int one = 1;
    // Lets a restarted listener bind while old connections on the port are still in TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), len) != 0 || listen(s, 4) != 0) {
        NetClose(s);
        return -1;
    }
    NetSetNonBlocking(s);
    return s;
}

uint16_t NetLocalPort(int socket)
{
    sockaddr_storage sa;
    socklen_t len = sizeof sa;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    if (sa.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
}

int NetAccept(int listener, int timeoutMs)
{
    if (!NetWait(listener, POLLIN, timeoutMs))
        return -1;
    const int s = NetTrack(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (s >= 0) {
        const int one = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return s;
}

bool NetSendAll(int socket, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a broken connection would raise SIGPIPE, which ends the
        // process by default. A partial send moves p on: if 600 of 1000 bytes go out, the next
        // round offers 400.
        const ssize_t n = send(socket, p, size, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            size -= size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // A peer that stops reading for ten seconds is taken as gone.
            if (!NetWait(socket, POLLOUT, 10000))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

long NetReceive(int socket, void* data, size_t size, int timeoutMs)
{
    if (timeoutMs > 0 && !NetWait(socket, POLLIN, timeoutMs))
        return 0;
    const ssize_t n = recv(socket, data, size, 0);
    if (n > 0)
        return long(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    // recv returns 0 when the peer has closed, which becomes -1 here so that 0 can mean nothing is
    // waiting.
    return -1;
}

void NetClose(int socket)
{
    if (socket < 0)
        return;
    close(socket);
    --g_netOpenSockets;
}

int NetOpenSocketCount()
{
    return g_netOpenSockets.load();
}

}  // namespace plat
