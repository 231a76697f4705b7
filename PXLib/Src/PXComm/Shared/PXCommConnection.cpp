// Connections and the registry of transports.

#include "PXComm.h"

namespace {
// Both heads are null before any constructor runs, so a transport or connection made during static
// construction can link itself in.
tPXComm::tConnection* g_commConnections = nullptr;
tPXComm::tTransport* g_commTransports = nullptr;
}  // namespace

// Returned by reference, so a holder sees, and could change, the head itself rather than a copy.
tPXComm::tConnection*& PXComm_ConnectionHead()
{
    return g_commConnections;
}

tPXComm::tTransport*& PXComm_TransportHead()
{
    return g_commTransports;
}

tPXComm::tConnection::tConnection()
{
    tPXComm::Get();  // the module object outlives every connection
    if (g_commConnections)
        Link(nullptr, g_commConnections);
    g_commConnections = this;
}

// Close is not called here, because the derived part is already gone by now; a derived class has
// to release its socket in its own destructor, as the TCP connection does.
tPXComm::tConnection::~tConnection()
{
    state = kClosed;
    if (g_commConnections == this)
        g_commConnections = Next();
    Unlink();
}

bool tPXComm::tConnection::Send(tConnection* connection, tCommand& command, bool flagA, bool flagB, uint32_t extra)
{
    if (!connection)
        return false;
    // Both ids are zeroed to mark a plain command, and this changes the caller's header even if
    // nothing is sent.
    command.header.responseId = 0;
    command.header.requestId = 0;
    if (connection->state == kClosed || connection->state == kClosing)
        return false;
    const bool sent = connection->Transmit(command, flagA, flagB, extra);
    if (!sent)
        connection->Close();
    return sent;
}

bool tPXComm::tConnection::SendWithResponse(tCommand& command, tAnswerFn callback, void* userData, bool flagA,
                                            bool flagB, uint32_t extra)
{
    // Registered before the command is sent, so an answer finds its response however soon it
    // arrives.
    auto* response = new tResponse(this, callback, userData);
    command.header.responseId = response->id;
    command.header.requestId = 0;
    if (state == kClosed)
        return false;
    const bool sent = Transmit(command, flagA, flagB, extra);
    if (!sent)
        Close();
    return sent;
}

bool tPXComm::tConnection::SendAnswer(tCommand& answer, tCommand& request, bool flagA, bool flagB, uint32_t extra)
{
    // Read before the ids are written, because Answer passes one object as both arguments. A
    // request with responseId 7 is answered with requestId 7 and responseId 0.
    const int32_t asked = request.header.responseId;
    answer.header.responseId = 0;
    answer.header.requestId = asked;
    bool sent = false;
    if (state != kClosed) {
        sent = Transmit(answer, flagA, flagB, extra);
        if (!sent)
            Close();
    }
    // Cleared even when sending failed, so the request is not answered twice under its id.
    request.header.responseId = 0;
    return sent;
}

tPXComm::tTransport::tTransport(int32_t kindIn, bool preferredIn) : kind(kindIn), preferred(preferredIn)
{
    // The transport registered last becomes the head, which FindTransport falls back on when
    // nothing fits better.
    if (g_commTransports)
        Link(nullptr, g_commTransports);
    g_commTransports = this;
}

tPXComm::tTransport::~tTransport()
{
    if (g_commTransports == this)
        g_commTransports = Next();
    Unlink();
}
