/*
 * Carries commands over TCP sockets. Sending puts the header and payload into one buffer;
 * receiving rebuilds commands from the byte stream, first the header, then as many payload bytes
 * as it announces, and dispatches each one when it is whole. Connections enter themselves in
 * g_commTcpConnections, and PXCommTcp_Receive polls those listed. PXCommTcp_Register must run for
 * that polling to become part of tPXComm::Update.
 */
#include "PXCommTcp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "PXCrc.h"
#include "PXDebugPrint.h"
#include "PXSysServices.h"
#include "Platform/Net/PlatNet.h"

namespace {

// Reserved header byte 0: bit 0 says the checksum word holds the payload's CRC.
constexpr uint8_t kPXCommTcpChecksummed = 1;

class tPXCommTcpConnection;
std::vector<tPXCommTcpConnection*> g_commTcpConnections;

class tPXCommTcpConnection : public tPXComm::tConnection {
public:
    explicit tPXCommTcpConnection(int socket) : m_socket(socket)
    {
        state = kConnected;
        lastActivity = PXSys_GetLiveTime();
        g_commTcpConnections.push_back(this);
    }
    ~tPXCommTcpConnection() override
    {
        Close();
        g_commTcpConnections.erase(std::find(g_commTcpConnections.begin(), g_commTcpConnections.end(), this));
    }

    // Also drops a half-received command and header. The object stays allocated and listed until
    // it is deleted, and state and m_socket make Receive and Transmit refuse further work.
    void Close() override
    {
        plat::NetClose(m_socket);
        m_socket = -1;
        state = kClosed;
        delete m_pending;
        m_pending = nullptr;
        m_headerHave = 0;
    }

    bool Transmit(const tPXComm::tCommand& command, bool flagA, bool flagB, uint32_t extra) override
    {
        (void)extra;
        if (m_socket < 0)
            return false;
        // Works on a copy, so the magic, size and checksum set here do not show up in the caller's
        // command.
        tPXCommHeader h = command.header;
        h.magic = tPXCommHeader::kMagic;
        h.flagA = flagA ? 1 : 0;
        h.flagB = flagB ? 1 : 0;
        // A null payload or a negative size is sent as a header alone, with payloadSize 0.
        const size_t size = command.payload ? size_t(std::max(h.payloadSize, 0)) : 0;
        if (size > size_t(tPXCommHeader::kMaxPayload))
            return false;  // the peer would refuse it
        h.payloadSize = int32_t(size);
        h.reserved[0] = kPXCommTcpChecksummed;
        h.checksum = PXCrc32_Compute(command.payload, size);
        std::vector<uint8_t> bytes(tPXCommHeader::kSize + size);
        h.Encode(*reinterpret_cast<uint8_t(*)[tPXCommHeader::kSize]>(bytes.data()));
        if (size)
            std::memcpy(bytes.data() + tPXCommHeader::kSize, command.payload, size);
        // On failure the connection is left open here; the tConnection methods that call Transmit
        // close it.
        if (!plat::NetSendAll(m_socket, bytes.data(), bytes.size()))
            return false;
        lastActivity = PXSys_GetLiveTime();
        return true;
    }

    // Reads what is waiting, a buffer at a time; each whole command is
    // dispatched. A read that leaves the buffer short of full drained the
    // socket: no further read is made for nothing.
    void Receive()
    {
        // Both conditions are tested on each pass because a bad header, a bad checksum or a
        // handler may have closed the connection.
        while (m_socket >= 0 && state == kConnected) {
            if (m_inAt == m_inHave) {
                // With 40000 bytes waiting and full reads, the buffer takes 16384, 16384 and then
                // 7232 bytes; the last is short, so once it is used up the loop ends here. A read
                // that fills the buffer exactly is followed by another.
                if (m_inDrained) {
                    m_inDrained = false;
                    return;
                }
                const long n = plat::NetReceive(m_socket, m_in, sizeof m_in, 0);
                if (n < 0) {
                    Close();
                    return;
                }
                // Zero counts as nothing waiting: the connection stays open and any partial
                // command is kept for the next call.
                if (n == 0)
                    return;
                m_inAt = 0;
                m_inHave = size_t(n);
                m_inDrained = m_inHave < sizeof m_in;
                lastActivity = PXSys_GetLiveTime();
            }
            const size_t available = m_inHave - m_inAt;
            if (!m_pending) {
                // A header may arrive in pieces, so at most the missing part is taken: with 10
                // bytes held, kSize - 10 more.
                const size_t take = std::min(available, tPXCommHeader::kSize - m_headerHave);
                std::memcpy(m_header + m_headerHave, m_in + m_inAt, take);
                m_inAt += take;
                m_headerHave += take;
                if (m_headerHave == tPXCommHeader::kSize && !StartCommand())
                    return;
            } else {
                // Never takes more than this payload lacks; what is left in the buffer begins the
                // next header.
                const size_t take = std::min(available, size_t(m_pending->header.payloadSize) - m_payloadHave);
                std::memcpy(m_pending->payload + m_payloadHave, m_in + m_inAt, take);
                m_inAt += take;
                m_payloadHave += take;
                if (m_payloadHave == size_t(m_pending->header.payloadSize))
                    FinishCommand();
            }
        }
    }

private:
    // Returns false when the header was refused and the connection closed, which makes Receive
    // stop.
    bool StartCommand()
    {
        m_headerHave = 0;
        tPXCommHeader h;
        if (!tPXCommHeader::Decode(m_header, sizeof m_header, &h)) {
            PXDebug_Printf("Comm: a peer sent a malformed command header; closing its connection\n");
            Close();
            return false;
        }
        // The constructor allocates the payload buffer that Receive fills. Decode has already
        // refused sizes above kMaxPayload, which bounds this allocation.
        m_pending = new tPXComm::tCommand(h, this, h.flagA != 0, h.flagB != 0);
        m_payloadHave = 0;
        // Without payload bytes the command is whole already. The test reads the command's own
        // header, where the constructor has turned a negative size into 0.
        if (m_pending->header.payloadSize == 0)
            FinishCommand();
        return true;
    }

    void FinishCommand()
    {
        tPXComm::tCommand* command = m_pending;
        // Cleared before the dispatch, so a handler that closes the connection does not delete the
        // command it is working on.
        m_pending = nullptr;
        // A sender that leaves the bit clear gets no check; Transmit sets it on each command.
        if ((command->header.reserved[0] & kPXCommTcpChecksummed) && !command->CheckChecksum()) {
            PXDebug_Printf("Comm: a command's payload does not match its checksum; closing its connection\n");
            delete command;
            Close();
            return;
        }
        // Dispatch takes over the command, which may be deleted by the time it returns.
        command->Dispatch(this);
    }

    int m_socket;
    uint8_t m_header[tPXCommHeader::kSize] = {};
    size_t m_headerHave = 0;
    tPXComm::tCommand* m_pending = nullptr;
    size_t m_payloadHave = 0;
    uint8_t m_in[16384];  // received bytes not yet taken: m_inAt to m_inHave
    size_t m_inAt = 0;
    size_t m_inHave = 0;
    bool m_inDrained = false;
};

class tPXCommTcpTransport : public tPXComm::tTransport {
public:
    // Registers as kind 3 and as preferred, the two values tPXComm::FindTransport chooses by.
    tPXCommTcpTransport() : tTransport(3, true) {}
    tPXComm::tConnection* Connect(const char* address, tPXComm::tConnectFn callback, void* userData,
                                  uint16_t port) override
    {
        plat::NetAddress where;
        if (!plat::NetParseLoopback(address, port, &where)) {
            PXDebug_Printf("Comm: \"%s\" is not a numeric loopback address; not connecting\n", address ? address : "");
            return nullptr;
        }
        const int socket = plat::NetConnect(where);
        if (socket < 0) {
            PXDebug_Printf("Comm: nothing answers at \"%s\"\n", address);
            return nullptr;
        }
        tPXComm::tConnection* connection = new tPXCommTcpConnection(socket);
        // The callback runs before Connect returns and only on success; a failure shows only as
        // the null result.
        if (callback)
            callback(connection, userData);
        return connection;
    }
};

}  // namespace

tPXComm::tTransport* PXCommTcp_GetTransport()
{
    static tPXCommTcpTransport* transport = new tPXCommTcpTransport;  // stays registered to the end
    return transport;
}

void PXCommTcp_Register()
{
    PXCommTcp_GetTransport();
    // The hook is a single slot, so registering here replaces whichever hook was set before.
    tPXComm::SetUpdateHook(&PXCommTcp_Receive);
}

tPXComm::tConnection* PXCommTcp_Adopt(int socket)
{
    if (socket < 0)
        return nullptr;
    // The new connection takes over the socket and closes it in Close or when deleted.
    return new tPXCommTcpConnection(socket);
}

void PXCommTcp_Receive()
{
    // A dispatch may open or delete connections: walk a copy, skipping
    // any that went meanwhile.
    const std::vector<tPXCommTcpConnection*> now = g_commTcpConnections;
    for (tPXCommTcpConnection* c : now)
        if (std::find(g_commTcpConnections.begin(), g_commTcpConnections.end(), c) != g_commTcpConnections.end())
            c->Receive();
}
