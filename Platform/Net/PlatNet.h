#pragma once
// Network stand-in: TCP sockets on this machine's loopback only. Every
// address is checked before a socket is made: 127.0.0.0/8 or ::1, written as
// numbers ("127.0.0.1", "127.0.0.1:9011", "::1", "[::1]:9011"); host names
// and any other address are refused without a lookup.

#include <cstddef>
#include <cstdint>

namespace plat {

struct NetAddress {
    bool ipv6 = false;
    uint8_t bytes[16] = {};  // IPv4 in the first four, first octet first
    uint16_t port = 0;
};

// Parses a numeric address with an optional port (defaultPort when none);
// false for anything that is not a loopback address.
bool NetParseLoopback(const char* text, uint16_t defaultPort, NetAddress* out);

// A connected socket (non-blocking after the connect), or -1.
int NetConnect(const NetAddress& address);
// A socket listening on the address (port 0 takes a free one), or -1.
int NetListen(const NetAddress& address);
// The port a socket is bound to, 0 on failure.
uint16_t NetLocalPort(int socket);
// A connection waiting on a listening socket (non-blocking), -1 when none;
// waits up to timeoutMs for one.
int NetAccept(int listener, int timeoutMs);
// Sends every byte (waiting while the peer's window is full); false when the
// connection broke.
bool NetSendAll(int socket, const void* data, size_t size);
// Reads what is waiting, up to size bytes: the count, 0 when nothing waits
// (after timeoutMs), -1 when the peer closed or the connection broke.
long NetReceive(int socket, void* data, size_t size, int timeoutMs);
void NetClose(int socket);

// Sockets this layer holds open now (tests count them).
int NetOpenSocketCount();

}  // namespace plat
