/*
 * Keeps two linked lists, each under its own lock: responses and named handlers. A response joins
 * its list and takes its id on construction; the finders look it up, and Deliver either hands the
 * command to its callback or stores it in the response. Dispatch searches the handlers by name.
 * Commands carry a payload that they may own, and the local connection records copies of what is
 * sent until TakeSent collects them.
 */
#include "PXComm.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace {
// The list and the id counter may be reached from more than one thread.
std::mutex g_lock;
tPXComm::tResponse* g_head = nullptr;
int32_t g_nextId = 0;
}  // namespace

// Ids count up from 0 in creation order; taking the id under the lock keeps two threads from
// getting the same one.
tPXComm::tResponse::tResponse(tCallback callback, int32_t connection, void* userData)
    : m_callback(callback), m_connection(connection), m_userData(userData)
{
    std::lock_guard<std::mutex> hold(g_lock);
    m_requestId = g_nextId++;
    if (g_head)
        Link(nullptr, g_head);
    g_head = this;
}

tPXComm::tResponse::~tResponse()
{
    std::lock_guard<std::mutex> hold(g_lock);
    // The head must move on before Unlink, while Next still gives the follower.
    if (g_head == this)
        g_head = Next();
    Unlink();
}

// After true the response has deleted itself, so the caller must not touch it again; after false
// it still exists and holds the command.
bool tPXComm::tResponse::Deliver(void* command)
{
    if (!m_callback) {
        m_command = command;
        return false;
    }
    m_callback(command, m_userData);
    delete this;
    return true;
}

tPXComm::tResponse* tPXComm::FindResponseById(int32_t id)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (tResponse* r = g_head; r; r = r->Next())
        if (r->GetRequestId() == id)
            return r;
    return nullptr;
}

// The search includes start itself, so to find a further match pass the follower of the last one.
tPXComm::tResponse* tPXComm::FindResponseByConnection(int32_t connection, tResponse* start)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (tResponse* r = start ? start : g_head; r; r = r->Next())
        if (r->GetConnection() == connection)
            return r;
    return nullptr;
}

// ---- Named commands ---------------------------------------------------------

namespace {
// The handlers, newest first; registered at start-up, looked up where
// commands are delivered.
std::mutex g_handlerLock;
tPXComm::tCommandHandler* g_handlers = nullptr;
}  // namespace

tPXComm::tCommandHandler::tCommandHandler(const char* name, tFunction function, void* userData)
    : m_name(name), m_function(function), m_userData(userData)
{
    std::lock_guard<std::mutex> hold(g_handlerLock);
    m_next = g_handlers;
    g_handlers = this;
}

tPXComm::tCommandHandler::~tCommandHandler()
{
    std::lock_guard<std::mutex> hold(g_handlerLock);
    for (tCommandHandler** at = &g_handlers; *at; at = &(*at)->m_next)
        if (*at == this) {
            *at = m_next;
            break;
        }
}

// The newest handler of a name wins. Function and user data are copied out so that the call runs
// without the lock; a handler may therefore dispatch or register in turn, which would otherwise
// lock the mutex twice on one thread.
bool tPXComm::Dispatch(const char* name, tCommand* command)
{
    tCommandHandler::tFunction function = nullptr;
    void* userData = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_handlerLock);
        for (tCommandHandler* h = g_handlers; h && name; h = h->m_next)
            if (std::strcmp(h->m_name, name) == 0) {
                function = h->m_function;
                userData = h->m_userData;
                break;
            }
    }
    if (!function)
        return false;
    function(command, userData);
    return true;
}

tPXComm::tCommand::tCommand(tConnection* connection, const void* payload, uint32_t size, uint8_t flagA, uint8_t flagB)
    : m_flagA(flagA), m_flagB(flagB), m_connection(connection)
{
    if (payload && size) {
        auto* copy = new uint8_t[size];
        std::memcpy(copy, payload, size);
        SetPayload(copy, size, true);
    }
}

tPXComm::tCommand::~tCommand()
{
    FreePayload();
}

void tPXComm::tCommand::FreePayload()
{
    if (m_owns)
        delete[] m_payload;
    m_payload = nullptr;
    m_size = 0;
    m_owns = false;
}

void tPXComm::tCommand::SetPayload(uint8_t* payload, uint32_t size, bool owns)
{
    // Setting the pointer already held frees nothing, so only size and ownership change.
    if (payload != m_payload)
        FreePayload();
    m_payload = payload;
    m_size = payload ? size : 0;
    m_owns = owns && payload;
}

bool tPXComm::tLocalConnection::Send(const tCommand& command, uint8_t flagA, uint8_t flagB, uint32_t reserved)
{
    (void)reserved;
    if (m_closed)
        return false;
    const uint8_t* p = command.GetPayload();
    m_sent.push_back({std::vector<uint8_t>(p, p + command.GetPayloadSize()), flagA, flagB});
    return true;
}

std::vector<tPXComm::tLocalConnection::tMessage> tPXComm::tLocalConnection::TakeSent()
{
    return std::exchange(m_sent, {});
}
