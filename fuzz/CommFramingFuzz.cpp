// Arbitrary bytes arriving on a loopback command connection: the header
// checks, payload reads and dispatch of whatever frames they hold.

#include "PXCommTcp.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_framingCommands = 0;
void FramingCount(tPXComm::tCommand* command, void*)
{
    g_framingCommands += command->header.payloadSize > 0 ? 1 : 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tPXComm::tCommandHandler handler("!FuzzFrame", &FramingCount, nullptr);
    if (size > 100000)
        return 0;  // more than the socket pair holds unread
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends) != 0)
        return 0;
    const int big = 1 << 20;
    setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    if (write(ends[0], data, size) < 0) {
        // nothing sent: the connection sees only the close
    }
    close(ends[0]);
    tPXComm::tConnection* connection = PXCommTcp_Adopt(ends[1]);
    for (int i = 0; i < 64 && connection->state == tPXComm::tConnection::kConnected; ++i)
        PXCommTcp_Receive();
    delete connection;
    return 0;
}
